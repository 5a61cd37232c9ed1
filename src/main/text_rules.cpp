/*
 * Counts and cuts UTF-8 text by character, percent-encodes it and looks for control characters.
 * Counting and cutting both advance by char_length, so they agree on what one character is, even
 * in malformed text.
 */
#include "main/text_rules.hpp"

namespace qv {

namespace {

// Length in bytes of the UTF-8 character starting at text[i]; 1 for a byte
// that does not start a well-formed sequence.
std::size_t char_length(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  std::size_t len = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 1;
  // A sequence cut off by the end counts as single bytes, which keeps the reads below and the
  // callers' steps inside the text.
  if (i + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  // For "aéb" and n = 2, i goes from 0 to 1 to 3, so both bytes of é are kept.
  for (std::size_t count = 0; count < n && i < text.size(); ++count) i += char_length(text, i);
  return std::string(text.substr(0, i));
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += char_length(text, i)) ++count;
  return count;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index: é (C3 A9) becomes %C3%A9.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Finds CR, LF and NUL among others; bytes from 0x80 up pass.
bool has_header_unsafe_char(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

}  // namespace qv
