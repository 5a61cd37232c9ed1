#include "shell/shell_open_rule.hpp"

#include <array>

namespace qv {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The lengths of the prefixes when `url` begins with one; case counts, as in
// the rule.
std::size_t rule_prefix_length(std::string_view url) {
  constexpr std::array<std::string_view, 4> kPrefixes{"mailto:", "tel:", "http://", "https://"};
  for (std::string_view prefix : kPrefixes) {
    if (url.starts_with(prefix)) return prefix.size();
  }
  return 0;
}

// The UTF-8 forms of U+061C, U+200E, U+200F, U+202A–U+202E and
// U+2066–U+2069.
bool is_direction_control(std::string_view url, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < url.size() ? static_cast<unsigned char>(url[i]) : 0u;
  };
  const unsigned b0 = byte(at), b1 = byte(at + 1), b2 = byte(at + 2);
  if (b0 == 0xD8 && b1 == 0x9C) return true;
  if (b0 != 0xE2) return false;
  if (b1 == 0x80) return b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE);
  return b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9;
}

bool is_control(std::string_view url, std::size_t at) {
  const auto c = static_cast<unsigned char>(url[at]);
  if (c < 0x20 || c == 0x7F) return true;
  // U+0080–U+009F
  return c == 0xC2 && at + 1 < url.size() && static_cast<unsigned char>(url[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(url[at + 1]) <= 0x9F;
}

}  // namespace

bool shell_open_allowed(std::string_view url) {
  const std::size_t start = rule_prefix_length(url);
  if (start == 0 || start + 1 >= url.size()) return false;
  // "\w+" then ".+": one word character is enough for the first, and the
  // character after it must not end a line.
  return is_word_char(url[start]) && url[start + 1] != '\n' && url[start + 1] != '\r';
}

std::optional<ShellOpenRefusal> shell_open_refusal(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (is_control(url, i)) return ShellOpenRefusal::kControlCharacter;
    if (is_direction_control(url, i)) return ShellOpenRefusal::kDirectionControl;
  }
  if (!shell_open_allowed(url)) return ShellOpenRefusal::kNotAnOpenedAddress;
  return std::nullopt;
}

std::string_view refusal_reason(ShellOpenRefusal refusal) {
  switch (refusal) {
    case ShellOpenRefusal::kControlCharacter:
      return "it holds a control character";
    case ShellOpenRefusal::kDirectionControl:
      return "it holds a direction-control character";
    case ShellOpenRefusal::kNotAnOpenedAddress:
      break;
  }
  return "only mailto:, tel:, http:// and https:// addresses are opened";
}

}  // namespace qv
