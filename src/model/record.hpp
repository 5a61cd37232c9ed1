// The record layer: every record declares its fields once, in a table, and
// these templates read and write all of them by the same rules.
//
// A record R is a plain struct plus a specialisation
//
//   template <> struct RecordSpec<R> {
//     static constexpr std::string_view name = "R";
//     static constexpr auto fields = std::make_tuple(field("a", &R::a), ...);
//   };
//
// Field types map from the member's C++ type: std::string (a string), bool,
// std::int64_t (strict i64), std::uint16_t/uint32_t/uint64_t, Json (any JSON
// value), std::optional<X>, std::vector<X> and nested records. Presence comes
// from the declaration: field() is required unless the member is optional,
// with_default() takes a default when the key is absent, key_required() needs
// the key but allows null, lenient_i64() reads a lenient integer.
//
// Readers work on a Document (text order, repeated keys kept) and stop at the
// first fault, giving its text. Writers never fail.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "model/json.hpp"
#include "model/read_faults.hpp"

namespace qv {

template <class R>
struct RecordSpec;  // specialised by every record

template <class T>
using ReadResult = std::expected<T, std::string>;

enum class Presence { kRequired, kOptional, kDefault, kKeyRequired };

template <class R, class M>
struct FieldSpec {
  std::string_view key;        // key read
  std::string_view write_key;  // key written
  M R::*member;
  Presence presence;
  M (*default_value)() = nullptr;
  ReadResult<M> (*custom_reader)(const Document&) = nullptr;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordSpec<T>::name)>> : std::true_type {};
}  // namespace detail

template <class R, class M>
constexpr FieldSpec<R, M> field(std::string_view key, M R::*member) {
  return {key, key, member,
          detail::is_optional<M>::value ? Presence::kOptional : Presence::kRequired};
}

// A field read under one key and written under another.
template <class R, class M>
constexpr FieldSpec<R, M> renamed(std::string_view read_key, std::string_view write_key,
                                  M R::*member) {
  return {read_key, write_key, member,
          detail::is_optional<M>::value ? Presence::kOptional : Presence::kRequired};
}

template <class R, class M>
constexpr FieldSpec<R, M> with_default(std::string_view key, M R::*member, M (*default_value)()) {
  return {key, key, member, Presence::kDefault, default_value};
}

template <class R, class M>
constexpr FieldSpec<R, M> key_required(std::string_view key, M R::*member) {
  return {key, key, member, Presence::kKeyRequired};
}

// The lenient signed integer: null gives none, an i64 number gives itself, a
// string of an optional sign and ASCII digits gives its value; anything else
// is a fault ("i64 overflow", "cannot parse '{}' as i64",
// "unexpected type for i64 field: {}").
ReadResult<std::optional<std::int64_t>> read_lenient_i64(const Document& value);

template <class R>
constexpr FieldSpec<R, std::optional<std::int64_t>> lenient_i64(
    std::string_view key, std::optional<std::int64_t> R::*member, Presence presence) {
  return {key, key, member, presence, nullptr, &read_lenient_i64};
}

// The expectation text of a type, as fault texts name it.
template <class T>
std::string expectation_text() {
  if constexpr (detail::is_optional<T>::value) {
    return expectation_text<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "i64";
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return "u16";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "u32";
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return "u64";
  } else if constexpr (detail::is_vector<T>::value) {
    return "a sequence";
  } else if constexpr (detail::is_record<T>::value) {
    return record_type_text(RecordSpec<T>::name);
  } else {
    return "any valid JSON value";
  }
}

namespace detail {

inline constexpr char kTooDeep[] = "recursion limit exceeded";

template <class U>
ReadResult<U> read_unsigned(const Document& v) {
  const std::string expected = expectation_text<U>();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<U>::max()) return std::unexpected(invalid_value(v, expected));
    return static_cast<U>(n);
  }
  if (v.is_number_integer()) return std::unexpected(invalid_value(v, expected));
  return std::unexpected(invalid_type(v, expected));
}

template <class R>
ReadResult<R> read_record_at(const Document& v, int depth);

// Reads one value of type T found at nesting depth `depth` (the depth of the
// container that holds it).
template <class T>
ReadResult<T> read_value(const Document& v, int depth) {
  if constexpr (is_optional<T>::value) {
    if (v.is_null()) return T{};
    auto inner = read_value<typename T::value_type>(v, depth);
    if (!inner) return std::unexpected(inner.error());
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(invalid_value(v, "i64"));
      }
      return static_cast<std::int64_t>(n);
    }
    return std::unexpected(invalid_type(v, "i64"));
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    return read_unsigned<T>(v);
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    if (depth + 1 > kMaxNesting) return std::unexpected(std::string(kTooDeep));
    T out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto item = read_value<typename T::value_type>(element, depth + 1);
      if (!item) return std::unexpected(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  } else if constexpr (is_record<T>::value) {
    return read_record_at<T>(v, depth + 1);
  } else {
    static_assert(std::is_same_v<T, Json>, "unsupported field type");
    if (depth + nesting_depth(v) > kMaxNesting) return std::unexpected(std::string(kTooDeep));
    return to_value(v);
  }
}

template <class R, class M>
ReadResult<M> read_field_value(const FieldSpec<R, M>& f, const Document& v, int depth) {
  if (f.custom_reader) return f.custom_reader(v);
  return read_value<M>(v, depth);
}

template <class R, class M>
bool fill_absent(const FieldSpec<R, M>& f, R& record) {
  switch (f.presence) {
    case Presence::kOptional:
      record.*f.member = M{};
      return true;
    case Presence::kDefault:
      record.*f.member = f.default_value();
      return true;
    default:
      return false;
  }
}

// Calls fn(field, index) for every field of a record, in declaration order.
template <class Tuple, class Fn>
void for_each_field(const Tuple& fields, Fn&& fn) {
  std::apply(
      [&](const auto&... f) {
        std::size_t index = 0;
        (fn(f, index++), ...);
      },
      fields);
}

template <class R>
ReadResult<R> read_object_form(const Document& v, int depth) {
  constexpr auto& fields = RecordSpec<R>::fields;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  R record{};
  std::array<bool, n> seen{};
  std::string fault;
  const auto& members =
      static_cast<const Document::object_t::Container&>(v.get_ref<const Document::object_t&>());
  for (const auto& [key, value] : members) {
    bool matched = false;
    for_each_field(fields, [&](const auto& f, std::size_t i) {
      if (matched || f.key != key) return;
      matched = true;
      if (seen[i]) {
        fault = duplicate_field(key);
        return;
      }
      seen[i] = true;
      auto r = read_field_value(f, value, depth);
      if (r) {
        record.*f.member = std::move(*r);
      } else {
        fault = r.error();
      }
    });
    if (!fault.empty()) return std::unexpected(fault);
  }
  for_each_field(fields, [&](const auto& f, std::size_t i) {
    if (fault.empty() && !seen[i] && !fill_absent(f, record)) fault = missing_field(f.key);
  });
  if (!fault.empty()) return std::unexpected(fault);
  return record;
}

template <class R>
ReadResult<R> read_array_form(const Document& v, int depth) {
  constexpr auto& fields = RecordSpec<R>::fields;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  if (v.size() > n) return std::unexpected(invalid_length(v.size(), "fewer elements in array"));
  R record{};
  std::string fault;
  for_each_field(fields, [&](const auto& f, std::size_t i) {
    if (!fault.empty()) return;
    if (i < v.size()) {
      auto r = read_field_value(f, v[i], depth);
      if (r) {
        record.*f.member = std::move(*r);
      } else {
        fault = r.error();
      }
    } else if (f.presence == Presence::kDefault) {
      record.*f.member = f.default_value();
    } else {
      fault = invalid_length(i, record_size_text(RecordSpec<R>::name, n));
    }
  });
  if (!fault.empty()) return std::unexpected(fault);
  return record;
}

template <class R>
ReadResult<R> read_record_at(const Document& v, int depth) {
  if (v.is_object()) {
    if (depth > kMaxNesting) return std::unexpected(std::string(kTooDeep));
    return read_object_form<R>(v, depth);
  }
  if (v.is_array()) {
    if (depth > kMaxNesting) return std::unexpected(std::string(kTooDeep));
    return read_array_form<R>(v, depth);
  }
  return std::unexpected(invalid_type(v, record_type_text(RecordSpec<R>::name)));
}

template <class T>
Document write_value(const T& value) {
  if constexpr (is_optional<T>::value) {
    return value ? write_value(*value) : Document(nullptr);
  } else if constexpr (is_vector<T>::value) {
    Document out = Document::array();
    for (const auto& item : value) out.push_back(write_value(item));
    return out;
  } else if constexpr (is_record<T>::value) {
    Document out = Document::object();
    for_each_field(RecordSpec<T>::fields, [&](const auto& f, std::size_t) {
      out[std::string(f.write_key)] = write_value(value.*f.member);
    });
    return out;
  } else if constexpr (std::is_same_v<T, Json>) {
    return to_document(value);
  } else {
    return Document(value);
  }
}

}  // namespace detail

// Reads a record from a value (object or array form).
template <class R>
ReadResult<R> read_record(const Document& value) {
  return detail::read_record_at<R>(value, 1);
}

template <class R>
ReadResult<R> read_record(const Json& value) {
  return read_record<R>(to_document(value));
}

// Reads a value of any field type (a list of records, say) from a value.
template <class T>
ReadResult<T> read_as(const Document& value) {
  return detail::read_value<T>(value, 0);
}

// Reads a record, or any field type, from a whole text (a reply body or a
// file): exactly one JSON value, white space around it allowed.
template <class T>
ReadResult<T> read_text(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  return read_as<T>(*doc);
}

// The record (or any field type) as a document, fields in declaration order.
template <class T>
Document to_document_of(const T& value) {
  return detail::write_value(value);
}

// Compact JSON text of a record or any field type.
template <class T>
std::string write_record(const T& value) {
  return write_json(detail::write_value(value));
}

}  // namespace qv
