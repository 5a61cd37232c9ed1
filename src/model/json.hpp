// JSON text in and out. Everything the program parses goes through here, so
// that nesting is bounded, numbers are classified the same way everywhere and
// writing never throws.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

// A parsed value: object keys held once, in ascending byte order; a key that a
// text names twice keeps its later value.
using Json = nlohmann::json;

// A document as written: object members in text order, repeated keys kept.
// Record readers work on this form so that they can see repeated keys.
using Document = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that a value may have (the outermost
// counts as 1).
inline constexpr int kMaxNesting = 127;

// Parses one JSON value (surrounding white space allowed) into a sorted value.
// Fails with a description on malformed text, invalid UTF-8, numbers that do
// not fit a double, or nesting deeper than kMaxNesting. "-0" is read as the
// floating-point minus zero, as every other "-0"-style number is.
std::expected<Json, std::string> parse_json(std::string_view text);

// Parses one JSON value into a document that keeps text order and repeated
// keys. Nesting is bounded far above kMaxNesting (the record readers apply
// kMaxNesting themselves, to the parts they read).
std::expected<Document, std::string> parse_document(std::string_view text);

// Conversions between the two forms. to_value resolves repeated keys (the
// later wins); to_document keeps the sorted order.
Json to_value(const Document& doc);
Document to_document(const Json& value);

// Compact text: no white space, keys in the value's own order, strings with
// quote, backslash and U+0000..U+001F escaped, everything else as UTF-8.
// Invalid UTF-8 in a string is replaced, never thrown.
std::string write_json(const Json& value);
std::string write_json(const Document& doc);

// Depth of the deepest array or object in a value (0 for a scalar).
int nesting_depth(const Document& doc);

}  // namespace qv
