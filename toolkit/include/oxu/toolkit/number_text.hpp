#pragma once
// Checked conversions of the numbers oxu-tests prints.
//
// Only the forms the bench writes are accepted: plain decimal digits for
// counts and IDs, digits with an optional fraction for milliseconds. Signs,
// exponents, spaces, "inf" and "nan" are rejected, and every value is checked
// against its range, so hostile input can neither wrap nor poison a sum.

#include <cstdint>
#include <expected>
#include <string_view>

namespace oxu::toolkit {

enum class NumberError {
  NotANumber,  // not of the accepted form
  TooLarge,    // of the form, but outside the value's range
};

// "too large" or "not a number", for messages.
[[nodiscard]] std::string_view number_error_text(NumberError error);

// Decimal digits, at most the largest i64, so that differences of two counts
// always fit an i64.
[[nodiscard]] std::expected<std::int64_t, NumberError> parse_count(std::string_view text);

// Decimal digits within the u32 range of phase IDs.
[[nodiscard]] std::expected<std::uint32_t, NumberError> parse_phase_id(std::string_view text);

// Digits, optionally followed by '.' and more digits ("0.866", "12").
[[nodiscard]] std::expected<double, NumberError> parse_decimal(std::string_view text);

}  // namespace oxu::toolkit
