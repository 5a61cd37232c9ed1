#include "service/text_controls.hpp"

namespace qv {

CharacterAt character_at(std::string_view text, std::size_t at) {
  // ASCII by itself: GLib does not decode a NUL inside a text.
  if (const auto byte = static_cast<unsigned char>(text[at]); byte < 0x80) return {byte, 1};
  const gchar* start = text.data() + at;
  const gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(text.size() - at));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {std::nullopt, 1};
  return {c, static_cast<std::size_t>(g_utf8_next_char(start) - start)};
}

}  // namespace qv
