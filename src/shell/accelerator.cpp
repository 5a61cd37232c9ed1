/*
 * Reads an accelerator in one left-to-right pass: a piece followed by "+" is looked up as a
 * modifier, and the piece after the last "+" must be a key. Modifiers keep their written order and
 * repeats stay, so "Ctrl+Control+c" gives "<Ctrl><Ctrl>C". The first piece that cannot be read
 * ends the pass with an error.
 */
#include "shell/accelerator.hpp"

#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

namespace qv {

namespace {

// The count must match the rows: a spare row would hold an empty name and accept the empty piece
// in "Ctrl++C".
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kModifiers{{
    {"cmdorctrl", "<Ctrl>"},
    {"commandorcontrol", "<Ctrl>"},
    {"ctrl", "<Ctrl>"},
    {"control", "<Ctrl>"},
    {"shift", "<Shift>"},
    {"alt", "<Alt>"},
    {"option", "<Alt>"},
    {"super", "<Super>"},
    {"cmd", "<Super>"},
    {"meta", "<Super>"},
}};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A letter, a digit, or F1 to F24.
std::expected<std::string, std::string> key_name(std::string_view key) {
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  }
  if (key.size() >= 2 && (key[0] == 'F' || key[0] == 'f')) {
    int n = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::unexpected("unknown key");
      n = n * 10 + (c - '0');
    }
    // The name is rebuilt from the number, so "f05" gives "F5", while "F0" and "F25" fall through
    // to the error.
    if (n >= 1 && n <= 24) return fmt::format("F{}", n);
  }
  return std::unexpected(fmt::format("unknown key {}", key));
}

}  // namespace

std::expected<std::string, std::string> accelerator_to_keystring(std::string_view accelerator) {
  std::string out;
  std::string_view rest = accelerator;
  for (;;) {
    auto plus = rest.find('+');
    std::string_view part = rest.substr(0, plus);
    if (plus == std::string_view::npos) {
      // A bare "F5" passes without a modifier; "" and "Ctrl+" fail here on an empty key.
      auto key = key_name(part);
      if (!key)
        return std::unexpected(
            fmt::format("Couldn't parse accelerator {}: {}", accelerator, key.error()));
      return out + *key;
    }
    const std::string name = lower(part);
    bool known = false;
    for (const auto& [modifier, grab] : kModifiers) {
      if (modifier == name) {
        out += grab;
        known = true;
      }
    }
    if (!known) {
      return std::unexpected(
          fmt::format("Couldn't parse accelerator {}: unknown modifier {}", accelerator, part));
    }
    rest.remove_prefix(plus + 1);
  }
}

}  // namespace qv
