// The body of a desktop notification as it goes to the notification server.
// A server may read the body as markup (the title it always shows as text):
// page and service texts are plain text, so a tag or an entity in a body must
// reach the user as the characters typed, never as a link or an image.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// `text` with "&", "<" and ">" written as entities and control characters
// as character references: a server that renders markup shows `text`
// unchanged. Quotes and apostrophes stay as they are (outside a tag they are
// text), so a server that shows the body as plain text shows them right.
std::string notification_text(std::string_view text);

}  // namespace qv
