// The texts of reading faults, shared by the record readers and the command
// argument reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/json.hpp"

namespace qv {

// How a found value is named in "invalid type: {}, expected {}": "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe_found(const Document& value);

std::string invalid_type(const Document& found, std::string_view expected);
std::string invalid_value(const Document& found, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length(std::size_t length, std::string_view expected);

// Expectation texts of records: "struct Name" and
// "struct Name with N elements" ("element" when N is 1).
std::string record_type_text(std::string_view name);
std::string record_size_text(std::string_view name, std::size_t fields);

// The string of a fault text, written the way a debugger shows it: in double
// quotes, with quote, backslash and control characters escaped.
std::string debug_quoted(std::string_view text);

// Appends control character `c` (a code point) escaped as debug_quoted and
// the log write it: "\n", "\r", "\t", "\0", else "\u{hex}".
void append_escaped_control(std::string& out, std::uint32_t c);

}  // namespace qv
