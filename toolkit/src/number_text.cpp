/*
 * Parses plain digit strings, with no sign, space, exponent or prefix allowed. Counts go up to the
 * largest int64, phase IDs up to the largest uint32, and decimals may have an optional fraction.
 * Failures are NotANumber or TooLarge, which number_error_text turns into short words.
 */
#include "oxu/toolkit/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace oxu::toolkit {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::expected<std::uint64_t, NumberError> parse_bounded(std::string_view text, std::uint64_t limit) {
  if (!all_digits(text)) return std::unexpected(NumberError::NotANumber);
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checking before multiplying keeps value*10+digit from passing the limit or wrapping. With
    // limit 4294967295, after reading 429496729 the digit 6 gives (4294967295-6)/10 = 429496728,
    // which is less than the value, so the result is TooLarge.
    if (value > (limit - digit) / 10) return std::unexpected(NumberError::TooLarge);
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string_view number_error_text(NumberError error) {
  return error == NumberError::TooLarge ? "too large" : "not a number";
}

std::expected<std::int64_t, NumberError> parse_count(std::string_view text) {
  const auto value = parse_bounded(text, std::numeric_limits<std::int64_t>::max());
  if (!value) return std::unexpected(value.error());
  return static_cast<std::int64_t>(*value);
}

std::expected<std::uint32_t, NumberError> parse_phase_id(std::string_view text) {
  const auto value = parse_bounded(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint32_t>(*value);
}

std::expected<double, NumberError> parse_decimal(std::string_view text) {
  const std::size_t point = text.find('.');
  const bool well_formed = point == std::string_view::npos
                               ? all_digits(text)
                               : all_digits(text.substr(0, point)) && all_digits(text.substr(point + 1));
  if (!well_formed) return std::unexpected(NumberError::NotANumber);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Out of range below: a fraction too small for a double is zero.
    const bool below_one = text.substr(0, point).find_first_not_of('0') == std::string_view::npos;
    if (below_one) return 0.0;
    return std::unexpected(NumberError::TooLarge);
  }
  if (!std::isfinite(value)) return std::unexpected(NumberError::TooLarge);
  if (error != std::errc{} || end != text.data() + text.size()) return std::unexpected(NumberError::NotANumber);
  return value;
}

}  // namespace oxu::toolkit
