// Small text rules shared by the service commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The first n characters (Unicode code points, not bytes) of text, or all of
// it when it is shorter. Never cuts inside a character. A byte that is not
// part of valid UTF-8 counts as one character. Reads at most the first 4n
// bytes: the cost follows n, not the length of the text.
std::string truncate_chars(std::string_view text, std::size_t n);

// The longest start of valid UTF-8 text that ends at a character boundary
// and holds at most max_bytes bytes.
std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes);

// A text as a message or a log line shows it when only its start may go in:
// the first n characters (cut_chars) or the longest start of at most
// max_bytes bytes that ends at a character boundary (cut_bytes), then `mark`
// ("..." or "…") when the text goes on beyond that start. `goes_on` says the
// text is itself only the start of a longer one, so the mark is due even
// when nothing more is cut. The cost is that of the start kept.
std::string cut_chars(std::string_view text, std::size_t n, std::string_view mark,
                      bool goes_on = false);
std::string cut_bytes(std::string_view text, std::size_t max_bytes, std::string_view mark,
                      bool goes_on = false);

// True when text is well-formed UTF-8 (NUL characters included).
bool is_valid_utf8(std::string_view text);

// Number of characters by the same rule.
std::size_t count_chars(std::string_view text);

// Every byte for which `in_set` is true as "%" and two upper-case hex digits;
// the others as they are. Nothing is decoded first.
std::string percent_encode_set(std::string_view text, bool (*in_set)(unsigned char));

// Every byte other than ASCII letters, digits, "-", ".", "_" and "~" encoded
// as above.
std::string percent_encode(std::string_view text);

// True when text holds a character a header value cannot carry: any control
// character other than horizontal tab.
bool has_header_unsafe_char(std::string_view text);

// The system's text for an errno value: "No such file or directory".
std::string os_error_text(int err);

// The same with its number: "No such file or directory (os error 2)".
std::string os_error_text_with_code(int err);

}  // namespace qv
