// Characters that change what a reader sees without being seen themselves,
// and the walk over a text's characters that finds them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <glib.h>

namespace qv {

// Unicode's bidirectional controls: U+061C, U+200E, U+200F, U+202A to
// U+202E and U+2066 to U+2069.
inline bool is_direction_control(gunichar c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The C0 controls, DEL and the C1 controls.
inline bool is_control_character(gunichar c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The character that starts at text[at] (at < text.size()): its code point,
// none for a byte that starts no well-formed UTF-8 character, and how many
// bytes it takes (1 for such a byte). A NUL is the character U+0000.
struct CharacterAt {
  std::optional<gunichar> code_point;
  std::size_t length = 1;
};
CharacterAt character_at(std::string_view text, std::size_t at);

}  // namespace qv
