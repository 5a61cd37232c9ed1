#include "shell/notification_text.hpp"

#include <fmt/format.h>

namespace qv {

std::string notification_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) {
      out += fmt::format("&#x{:x};", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qv
