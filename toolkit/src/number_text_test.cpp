/*
 * Tables of inputs and expected results for the three parsers, covering each type's limit, one
 * past it, and forms the strict grammar refuses.
 */
#include "oxu/toolkit/number_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace oxu::toolkit {
namespace {

constexpr auto kNotANumber = NumberError::NotANumber;
constexpr auto kTooLarge = NumberError::TooLarge;

struct CountCase {
  std::string text;
  std::expected<std::int64_t, NumberError> expected;
};

TEST(NumberText, CountsAreDigitsUpToTheLargestI64) {
  // INT64_MAX is accepted and one more is TooLarge rather than wrapping. A 26-digit input is also
  // TooLarge, not NotANumber.
  const CountCase cases[] = {
      {"0", 0},
      {"6420", 6420},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::unexpected(kTooLarge)},
      {"99999999999999999999999999", std::unexpected(kTooLarge)},
      {"", std::unexpected(kNotANumber)},
      {"+1", std::unexpected(kNotANumber)},
      {"-1", std::unexpected(kNotANumber)},
      {" 1", std::unexpected(kNotANumber)},
      {"1 ", std::unexpected(kNotANumber)},
      {"1e3", std::unexpected(kNotANumber)},
      {"0x10", std::unexpected(kNotANumber)},
      {"1.0", std::unexpected(kNotANumber)},
  };
  for (const CountCase& c : cases) EXPECT_EQ(parse_count(c.text), c.expected) << "'" << c.text << "'";
}

TEST(NumberText, PhaseIdsStayInTheU32Range) {
  EXPECT_EQ(parse_phase_id("4294967295"), 4294967295u);
  EXPECT_EQ(parse_phase_id("4294967296"), std::unexpected(kTooLarge));
  // A sign is refused even on zero, so "-0" is NotANumber rather than 0.
  EXPECT_EQ(parse_phase_id("-0"), std::unexpected(kNotANumber));
}

struct DecimalCase {
  std::string text;
  std::expected<double, NumberError> expected;
};

TEST(NumberText, DecimalsAreDigitsWithAnOptionalFraction) {
  // A fraction below the smallest double reads as 0.0, while 400 nines overflow to TooLarge. "inf"
  // and "nan" fail the digit check.
  const DecimalCase cases[] = {
      {"0.866", 0.866},
      {"12", 12.0},
      {"0.000", 0.0},
      {"0." + std::string(400, '0') + "1", 0.0},  // below the smallest double
      {std::string(400, '9'), std::unexpected(kTooLarge)},
      {"1.", std::unexpected(kNotANumber)},
      {".5", std::unexpected(kNotANumber)},
      {"1.2.3", std::unexpected(kNotANumber)},
      {"-0.5", std::unexpected(kNotANumber)},
      {"1e3", std::unexpected(kNotANumber)},
      {"inf", std::unexpected(kNotANumber)},
      {"nan", std::unexpected(kNotANumber)},
      {"", std::unexpected(kNotANumber)},
  };
  // Only the first 20 characters are printed, which keeps failures of the 400-digit cases
  // readable.
  for (const DecimalCase& c : cases) EXPECT_EQ(parse_decimal(c.text), c.expected) << "'" << c.text.substr(0, 20) << "'";
}

}  // namespace
}  // namespace oxu::toolkit
