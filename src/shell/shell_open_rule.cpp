#include "shell/shell_open_rule.hpp"

#include <regex>
#include <string>

namespace qv {

bool shell_open_allowed(std::string_view url) {
  // ECMAScript: "\w" is [A-Za-z0-9_] and "." matches anything but a line end.
  static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url.begin(), url.end(), rule);
}

}  // namespace qv
