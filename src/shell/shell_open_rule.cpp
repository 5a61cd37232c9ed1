#include "shell/shell_open_rule.hpp"

#include <array>

#include "service/text_controls.hpp"

namespace qv {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the rule's prefix that `url` begins with, or 0; case counts,
// as in the rule.
std::size_t rule_prefix_length(std::string_view url) {
  constexpr std::array<std::string_view, 4> kPrefixes{"mailto:", "tel:", "http://", "https://"};
  for (std::string_view prefix : kPrefixes) {
    if (url.starts_with(prefix)) return prefix.size();
  }
  return 0;
}

// Which part of the rule `url` fails, or nothing when it keeps to it.
std::optional<ShellOpenRefusal> rule_refusal(std::string_view url) {
  const std::size_t start = rule_prefix_length(url);
  if (start == 0) return ShellOpenRefusal::kSchemeNotOpened;
  // "\w+" then ".+": one word character is enough for the first, and the
  // character after it must not end a line.
  if (start >= url.size() || !is_word_char(url[start])) return ShellOpenRefusal::kNoWordAfterScheme;
  if (start + 1 >= url.size() || url[start + 1] == '\n' || url[start + 1] == '\r')
    return ShellOpenRefusal::kNothingAfterWord;
  return std::nullopt;
}

}  // namespace

bool shell_open_allowed(std::string_view url) {
  return !rule_refusal(url).has_value();
}

std::optional<ShellOpenRefusal> shell_open_refusal(std::string_view url) {
  for (std::size_t i = 0; i < url.size();) {
    const auto [c, length] = character_at(url, i);
    if (c && is_control_character(*c)) return ShellOpenRefusal::kControlCharacter;
    if (c && is_direction_control(*c)) return ShellOpenRefusal::kDirectionControl;
    i += length;
  }
  return rule_refusal(url);
}

bool repeats_address(ShellOpenRefusal refusal) {
  return refusal != ShellOpenRefusal::kControlCharacter &&
         refusal != ShellOpenRefusal::kDirectionControl;
}

std::string_view refusal_reason(ShellOpenRefusal refusal) {
  switch (refusal) {
    case ShellOpenRefusal::kControlCharacter:
      return "it holds a control character";
    case ShellOpenRefusal::kDirectionControl:
      return "it holds a direction-control character";
    case ShellOpenRefusal::kNoWordAfterScheme:
      return "after its scheme an address must begin with an ASCII letter, a digit or \"_\"";
    case ShellOpenRefusal::kNothingAfterWord:
      return "after its scheme an address must hold at least two characters";
    case ShellOpenRefusal::kSchemeNotOpened:
      break;
  }
  return "only mailto:, tel:, http:// and https:// addresses are opened";
}

}  // namespace qv
