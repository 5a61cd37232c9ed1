// Characters that change what a reader sees without being seen themselves.
#pragma once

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

}  // namespace qv
