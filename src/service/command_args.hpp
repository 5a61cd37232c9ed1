// Reading a call's arguments. Each command declares its argument keys and
// types; the arguments are checked in declaration order before the body runs,
// and the first that fails decides the answer:
//   "invalid args `{key}` for command `{name}`: {reason}"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/json.hpp"
#include "model/record.hpp"

namespace qv {

enum class ArgType { kString, kBool, kU32, kStrings, kAny, kRecord };

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool required = true;
  // For kRecord: the record's reader, giving its fault text or nothing.
  std::optional<std::string> (*check_record)(const Document&) = nullptr;
};

template <class R>
std::optional<std::string> check_record(const Document& value) {
  auto r = read_record<R>(value);
  if (r) return std::nullopt;
  return r.error();
}

constexpr ArgSpec required(std::string_view key, ArgType type) {
  return {key, type, true};
}
constexpr ArgSpec optional(std::string_view key, ArgType type) {
  return {key, type, false};
}
template <class R>
constexpr ArgSpec record_arg(std::string_view key) {
  return {key, ArgType::kRecord, true, &check_record<R>};
}

// The arguments as the page sent them: a JSON value (normally an object), or
// raw bytes, which no command takes.
struct RawBytes {
  std::string bytes;
};
using CallArgs = std::variant<Json, RawBytes>;

// Checked arguments. Accessors assume the checks passed: a key read here is
// one the command declared with that type.
class Args {
 public:
  explicit Args(Json object) : object_(std::move(object)) {}

  std::string str(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::optional<std::uint32_t> opt_u32(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_strings(std::string_view key) const;
  // An optional any-JSON argument: absent or null gives none.
  std::optional<Json> any(std::string_view key) const;
  template <class R>
  R record(std::string_view key) const {
    return *read_record<R>(to_document(object_.at(std::string(key))));
  }

 private:
  const Json* find(std::string_view key) const;
  Json object_;
};

// Checks the arguments of the named command. Answers the checked arguments or
// the argument error text.
std::expected<Args, std::string> read_args(std::string_view command, std::span<const ArgSpec> specs,
                                           const CallArgs& call);

}  // namespace qv
