/*
 * Reads a signed 64-bit integer given as a number or as decimal text, choosing by the type of the
 * parsed value. The record layer reaches it as the custom reader of a lenient_i64() field, in
 * place of the strict read_value. Null yields an empty optional, and an unusable value yields a
 * fault text.
 */
#include <charconv>

#include <fmt/format.h>

#include "model/record.hpp"

namespace qv {

ReadResult<std::optional<std::int64_t>> read_lenient_i64(const Document& value) {
  using Out = std::optional<std::int64_t>;
  switch (value.type()) {
    case Document::value_t::null:
      return Out{};
    case Document::value_t::number_integer:
      return Out{value.get<std::int64_t>()};
    case Document::value_t::number_unsigned: {
      auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(std::string("i64 overflow"));
      }
      return Out{static_cast<std::int64_t>(n)};
    }
    case Document::value_t::number_float:
      // A float lands here whatever its size: 1.0 and -0 give the overflow text too, since the
      // parser stores both as floats.
      return std::unexpected(std::string("i64 overflow"));
    case Document::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      std::string_view digits = text;
      bool negative = false;
      if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        // from_chars accepts no leading plus, so the sign is cut off and only a minus is put back:
        // "+7" is parsed as "7".
        digits.remove_prefix(1);
      }
      bool all_digits = !digits.empty();
      for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
      if (all_digits) {
        // Parse with the sign so that the most negative value fits.
        std::string signed_text = (negative ? "-" : "") + std::string(digits);
        std::int64_t n = 0;
        auto [end, ec] =
            std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), n);
        if (ec == std::errc() && end == signed_text.data() + signed_text.size()) return Out{n};
      }
      // Digits out of range end up here as well: "9223372036854775808" gives this fault, while the
      // same number unquoted gives the overflow one.
      return std::unexpected(fmt::format("cannot parse '{}' as i64", text));
    }
    case Document::value_t::boolean:
      return std::unexpected(
          fmt::format("unexpected type for i64 field: Bool({})", value.get<bool>()));
    case Document::value_t::array:
      return std::unexpected(
          fmt::format("unexpected type for i64 field: Array {}", write_json(value)));
    default:
      return std::unexpected(
          fmt::format("unexpected type for i64 field: Object {}", write_json(value)));
  }
}

}  // namespace qv
