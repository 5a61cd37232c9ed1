// The title and body of a desktop notification as they go to the
// notification server. Page and service texts are plain text: a
// bidirectional control in them is shown as a mark instead of reordering
// what the user reads, and a server that reads a body as markup gets the body
// escaped, so a tag or an entity reaches the user as the characters typed,
// never as a link or an image. Every notification passes through here, so no
// caller can hand the server a raw control.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// `text` with each of Unicode's bidirectional controls (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) written as a visible mark such
// as "⟪U+202E⟫", the form the page shows. Everything else, bytes that are not
// UTF-8 included, stays as it is. For a title, and for a body to a server
// that shows it as plain text.
std::string notification_plain_text(std::string_view text);

// notification_plain_text(text) for a server that renders body markup: "&",
// "<" and ">" written as entities and control characters as character
// references, so the server shows the plain text unchanged. Quotes and
// apostrophes stay as they are (outside a tag they are text), so a server
// that shows the body as plain text shows them right.
std::string notification_markup_text(std::string_view text);

}  // namespace qv
