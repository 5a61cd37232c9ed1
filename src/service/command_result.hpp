// What a command answers: JSON text on success (null for no result), or the
// error string the page receives as the rejection of its call.
#pragma once

#include <expected>
#include <string>

#include "model/json.hpp"
#include "model/record.hpp"

namespace qv {

struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};

using CommandResult = std::expected<JsonText, std::string>;

inline CommandResult answer_null() {
  return JsonText{"null"};
}
inline CommandResult answer_value(const Json& value) {
  return JsonText{write_json(value)};
}
// A record, or a list of records, as its writer writes it.
template <class T>
CommandResult answer_record(const T& value) {
  return JsonText{write_record(value)};
}
inline CommandResult fail(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace qv
