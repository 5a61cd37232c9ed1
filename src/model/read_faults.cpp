/*
 * Builds the wording of reading faults. A found value is named by its kind and, for scalars other
 * than null, its content, then set beside an expectation text from the caller. String values are
 * quoted and escaped first, so a line break in the input does not split the message.
 */
#include "model/read_faults.hpp"

#include <fmt/format.h>

namespace qv {

void append_escaped_control(std::string& out, std::uint32_t c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      out += fmt::format("\\u{{{:x}}}", c);
  }
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Taken as unsigned because UTF-8 bytes from 0x80 up could otherwise be negative and pass the c
  // < 0x20 test; they are copied through unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      append_escaped_control(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

namespace {

std::string float_text(double v) {
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // 5 -> 5.0, "inf"/"nan" untouched
  return s;
}

}  // namespace

std::string describe_found(const Document& value) {
  switch (value.type()) {
    case Document::value_t::null:
      return "null";
    case Document::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Document::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Document::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Document::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Document::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Document::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::string invalid_type(const Document& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

// For the right kind of value outside its range: 70000 read into a 16-bit field gives "invalid
// value: integer `70000`, expected u16".
std::string invalid_value(const Document& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

// Serves arrays that are too long and too short. Reading [true] as InboxListResponse stops at
// index 1, which is also the count found: "invalid length 1, expected struct InboxListResponse
// with 2 elements".
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string record_type_text(std::string_view name) {
  return fmt::format("struct {}", name);
}

std::string record_size_text(std::string_view name, std::size_t fields) {
  return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

}  // namespace qv
