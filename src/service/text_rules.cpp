#include "service/text_rules.hpp"

#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>

namespace qv {

namespace {

// Text is read as runs of valid UTF-8, each ended by the text's end, a NUL or
// a byte that starts no well-formed character; the last two count as one
// character each. This is how many bytes at the start of text make the first
// run: GLib stops at a NUL as well as at a malformed byte.
std::size_t valid_run(std::string_view text) {
  if (text.empty()) return 0;
  const gchar* end = nullptr;
  g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end);
  return static_cast<std::size_t>(end - text.data());
}

std::size_t run_chars(std::string_view text, std::size_t run) {
  return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(run)));
}

struct Prefix {
  std::size_t bytes = 0;
  std::size_t chars = 0;
};

// The start of text that holds its first n characters (all of it when it
// has fewer), in bytes and in characters. No character takes more than four
// bytes, so the first n lie within the first 4n bytes and nothing beyond them
// is read: a character cut by that window's end comes after them.
Prefix chars_prefix(std::string_view text, std::size_t n) {
  if (n < text.size() / 4) text = text.substr(0, 4 * n);
  Prefix prefix;
  while (prefix.chars < n && prefix.bytes < text.size()) {
    const std::string_view rest = text.substr(prefix.bytes);
    const std::size_t run = valid_run(rest);
    const std::size_t chars = run_chars(rest, run);
    if (chars >= n - prefix.chars) {
      const auto wanted = static_cast<glong>(n - prefix.chars);
      prefix.bytes +=
          static_cast<std::size_t>(g_utf8_offset_to_pointer(rest.data(), wanted) - rest.data());
      prefix.chars = n;
      break;
    }
    prefix.chars += chars;
    prefix.bytes += run;
    // The NUL or malformed byte that ended the run: one character.
    if (prefix.bytes < text.size()) {
      ++prefix.bytes;
      ++prefix.chars;
    }
  }
  return prefix;
}

std::string with_cut_mark(std::string_view text, std::size_t kept_bytes, std::string_view mark,
                          bool goes_on) {
  std::string out(text.substr(0, kept_bytes));
  if (goes_on || kept_bytes < text.size()) out += mark;
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    i += valid_run(text.substr(i));
    if (i == text.size()) break;
    if (text[i] != '\0') return false;
    ++i;
  }
  return true;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, chars_prefix(text, n).bytes));
}

std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // A continuation byte (10xxxxxx) at the cut belongs to the character before.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string cut_chars(std::string_view text, std::size_t n, std::string_view mark, bool goes_on) {
  return with_cut_mark(text, chars_prefix(text, n).bytes, mark, goes_on);
}

std::string cut_bytes(std::string_view text, std::size_t max_bytes, std::string_view mark,
                      bool goes_on) {
  return with_cut_mark(text, utf8_prefix_within(text, max_bytes).size(), mark, goes_on);
}

std::size_t count_chars(std::string_view text) {
  return chars_prefix(text, std::numeric_limits<std::size_t>::max()).chars;
}

// By hand: GLib's escaper lets a NUL through unescaped once any character is
// allowed, and takes no text without a pointer (an empty string_view may have none).
std::string percent_encode_set(std::string_view text, bool (*in_set)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (in_set(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  return percent_encode_set(text, [](unsigned char c) {
    return !g_ascii_isalnum(static_cast<char>(c)) && c != '-' && c != '.' && c != '_' && c != '~';
  });
}

bool has_header_unsafe_char(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

std::string os_error_text(int err) {
  return std::system_category().message(err);
}

std::string os_error_text_with_code(int err) {
  return fmt::format("{} (os error {})", os_error_text(err), err);
}

}  // namespace qv
