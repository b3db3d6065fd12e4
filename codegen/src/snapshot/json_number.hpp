#pragma once
// A JSON number's value as the reader keeps it, and the digits of a number
// that needs a decimal conversion.

#include <cstddef>
#include <cstdint>
#include <string>

namespace oxu::codegen::json {

// A number as JSON wrote it: a non-negative integer that fits u64, a
// negative integer that fits i64, or anything else as a double (fractions,
// exponents, integers too large, and -0).
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;

  // An integer without fraction or exponent, of magnitude `magnitude`.
  static Number integer(bool negative, std::uint64_t magnitude);
  static Number floating(double value);

  // "integer `5`", "integer `-5`" or "floating point `1.5`".
  [[nodiscard]] std::string describe() const;
};

// The digits of a number with a fraction, an exponent or too many digits,
// gathered to be converted once. Keeps at most kMaxDigits significant digits
// (beyond them a non-zero digit only marks the value as a little larger,
// which is enough for correct rounding) and a saturated exponent, so the
// memory stays small whatever the length of the number.
class DecimalDigits {
 public:
  // `integer`: the integer digits read before the number needed this.
  explicit DecimalDigits(std::uint64_t integer);

  void add_integer_digit(int digit);
  void add_fraction_digit(int digit);
  void add_exponent_digit(int digit);
  void set_exponent_negative() { exponent_negative_ = true; }

  [[nodiscard]] double value(bool negative) const;

 private:
  static constexpr std::size_t kMaxDigits = 800;
  static constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000;
  std::string digits_;         // significant digits, no leading zeros
  std::int64_t scale_ = 0;     // value = digits × 10^(scale + exponent)
  std::int64_t exponent_ = 0;  // magnitude of the written exponent
  bool exponent_negative_ = false;
  bool sticky_ = false;
};

}  // namespace oxu::codegen::json
