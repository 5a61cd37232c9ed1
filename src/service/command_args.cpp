/*
 * Checks a call's JSON arguments against the command's declared specs, then hands them out as
 * typed values. read_args walks the specs in order and stops at the first missing or ill-fitting
 * key, with check_type giving the reason and arg_error the wording around it. On success the
 * object is copied into Args, whose getters convert without checking again, so they depend on
 * read_args having passed for the same keys and types.
 */
#include "service/command_args.hpp"

#include <fmt/format.h>

#include "model/read_faults.hpp"

namespace qv {

namespace {

std::string arg_error(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Gives the reason when the value does not fit and nullopt when it does. Null gets no special
// treatment here: for a string argument it is simply a wrong type.
std::optional<std::string> check_type(const ArgSpec& spec, const Json& value) {
  // The document form is only needed to name a fault or read a record, not
  // for every accepted argument.
  auto doc = [&] { return to_document(value); };
  switch (spec.type) {
    case ArgType::kString:
      if (!value.is_string()) return invalid_type(doc(), "a string");
      return std::nullopt;
    case ArgType::kBool:
      if (!value.is_boolean()) return invalid_type(doc(), "a boolean");
      return std::nullopt;
    case ArgType::kU32:
      if (value.is_number_unsigned()) {
        // The limit is inclusive: 4294967295 passes and 4294967296 is an invalid value, while 1.5
        // is no integer and ends as an invalid type below.
        if (value.get<std::uint64_t>() > 0xFFFFFFFFull) return invalid_value(doc(), "u32");
        return std::nullopt;
      }
      // Values built in code may hold a non-negative number as signed; text
      // never does (a parsed "-0" is a float).
      if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
          value.get<std::int64_t>() <= 0xFFFFFFFFll) {
        return std::nullopt;
      }
      if (value.is_number_integer()) return invalid_value(doc(), "u32");
      return invalid_type(doc(), "u32");
    case ArgType::kStrings:
      if (!value.is_array()) return invalid_type(doc(), "a sequence");
      for (const auto& element : value) {
        // The fault names the element, not the array: for ["a", 3] it is about the 3.
        if (!element.is_string()) return invalid_type(to_document(element), "a string");
      }
      return std::nullopt;
    case ArgType::kAny:
      return std::nullopt;
    case ArgType::kRecord:
      return spec.check_record(doc());
  }
  return std::nullopt;
}

}  // namespace

std::expected<Args, std::string> read_args(std::string_view command, std::span<const ArgSpec> specs,
                                           const CallArgs& call) {
  if (const auto* raw = std::get_if<RawBytes>(&call)) {
    (void)raw;
    // A bytes payload passes only when the command declares no arguments; otherwise the first
    // declared key is blamed, even an optional one.
    if (specs.empty()) return Args(Json::object());
    const auto& key = specs.front().key;
    return std::unexpected(arg_error(
        key, command,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command, key)));
  }
  const Json& object = std::get<Json>(call);
  for (const auto& spec : specs) {
    const Json* value = nullptr;
    // A value that is no object has no keys, so required ones are reported missing and optional
    // ones are skipped.
    if (object.is_object()) {
      auto it = object.find(std::string(spec.key));
      if (it != object.end()) value = &*it;
    }
    if (!value) {
      if (!spec.required) continue;
      return std::unexpected(arg_error(
          spec.key, command, fmt::format("command {} missing required key {}", command, spec.key)));
    }
    // Null counts as absent for an optional key; for a required one it goes on to the type check,
    // which kAny passes.
    if (value->is_null() && !spec.required) continue;
    if (auto reason = check_type(spec, *value)) {
      return std::unexpected(arg_error(spec.key, command, *reason));
    }
  }
  // Keys that no spec declares are kept, unchecked. A value that is no object becomes an empty
  // one, so later lookups find nothing.
  return Args(object.is_object() ? object : Json::object());
}

// Absent and null both give nullptr. The getters for required keys dereference the result
// directly, so use the opt_ ones for optional keys.
const Json* Args::find(std::string_view key) const {
  auto it = object_.find(std::string(key));
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::str(std::string_view key) const {
  return find(key)->get<std::string>();
}

std::optional<std::string> Args::opt_str(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(v->get<std::string>()) : std::nullopt;
}

bool Args::boolean(std::string_view key) const {
  return find(key)->get<bool>();
}

std::optional<bool> Args::opt_bool(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(v->get<bool>()) : std::nullopt;
}

std::uint32_t Args::u32(std::string_view key) const {
  // Nothing is lost in the narrowing, as check_type has bounded the value.
  return static_cast<std::uint32_t>(find(key)->get<std::uint64_t>());
}

std::optional<std::uint32_t> Args::opt_u32(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(static_cast<std::uint32_t>(v->get<std::uint64_t>())) : std::nullopt;
}

std::vector<std::string> Args::strings(std::string_view key) const {
  return find(key)->get<std::vector<std::string>>();
}

std::optional<std::vector<std::string>> Args::opt_strings(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(v->get<std::vector<std::string>>()) : std::nullopt;
}

// A required argument that was null also comes back as nullopt.
std::optional<Json> Args::any(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(*v) : std::nullopt;
}

}  // namespace qv
