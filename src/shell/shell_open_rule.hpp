// Which addresses the page may have opened in the system's default program:
// a mail address, a telephone number, or a web address over http or https.
#pragma once

#include <string_view>

namespace qv {

// The rule "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+": the prefix, at least
// one word character, and at least one further character on the same line.
bool shell_open_allowed(std::string_view url);

}  // namespace qv
