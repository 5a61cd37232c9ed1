#include "shell/notification_text.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "shell/text_controls.hpp"

namespace qv {

std::string notification_plain_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const gchar* at = text.data() + i;
    const gunichar c = g_utf8_get_char_validated(at, static_cast<gssize>(text.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += text[i++];  // not UTF-8: passed on as it came
      continue;
    }
    const auto length = static_cast<std::size_t>(g_utf8_next_char(at) - at);
    if (is_direction_control(c)) {
      out += fmt::format("⟪U+{:04X}⟫", c);
    } else {
      out.append(at, length);
    }
    i += length;
  }
  return out;
}

std::string notification_markup_text(std::string_view text) {
  const std::string plain = notification_plain_text(text);
  std::string out;
  out.reserve(plain.size());
  for (const char c : plain) {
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
