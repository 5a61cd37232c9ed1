/*
 * Rewrites notification text in two stages: direction controls become visible marks, and for a
 * markup server the result is then escaped byte by byte.
 */
#include "shell/notification_text.hpp"

#include <fmt/format.h>

#include "service/text_controls.hpp"

namespace qv {

std::string notification_plain_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = character_at(text, i);
    if (c && is_direction_control(*c)) {
      out += fmt::format("⟪U+{:04X}⟫", *c);
    } else {
      out.append(text.substr(i, length));  // bytes that are not UTF-8 pass as they came
    }
    // An undecodable byte must still give a `length` of at least 1, or the loop would never end.
    i += length;
  }
  return out;
}

std::string notification_markup_text(std::string_view text) {
  const std::string plain = notification_plain_text(text);
  std::string out;
  out.reserve(plain.size());
  for (const char c : plain) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would
    // count as below 0x20 and be escaped.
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
