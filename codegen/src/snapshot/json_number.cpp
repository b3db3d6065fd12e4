/*
 * Builds the values the JSON reader keeps for numbers. Number::integer sorts an integer into u64,
 * i64 or double. DecimalDigits gathers the digits of any other number and converts them once, by
 * writing them as decimal text with an exponent and handing that text to strtod.
 */
#include "json_number.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "json_text.hpp"

namespace oxu::codegen::json {

Number Number::integer(bool negative, std::uint64_t magnitude) {
  Number number;
  if (!negative) {
    number.kind = Kind::Unsigned;
    number.unsigned_value = magnitude;
  } else if (magnitude == 0) {
    number.kind = Kind::Float;
    number.float_value = -0.0;
  } else if (magnitude <= (std::uint64_t{1} << 63)) {
    number.kind = Kind::Negative;
    number.negative_value = static_cast<std::int64_t>(~magnitude + 1);
  } else {
    number.kind = Kind::Float;
    number.float_value = -static_cast<double>(magnitude);
  }
  return number;
}

Number Number::floating(double value) {
  Number number;
  number.kind = Kind::Float;
  number.float_value = value;
  return number;
}

std::string Number::describe() const {
  switch (kind) {
    case Kind::Unsigned:
      return fmt::format("integer `{}`", unsigned_value);
    case Kind::Negative:
      return fmt::format("integer `{}`", negative_value);
    case Kind::Float:
      break;
  }
  return fmt::format("floating point `{}`", format_float(float_value));
}

DecimalDigits::DecimalDigits(std::uint64_t integer) {
  // Zero adds no digit, because leading zeros are never kept.
  if (integer != 0) {
    digits_ = fmt::format("{}", integer);
  }
}

void DecimalDigits::add_integer_digit(int digit) {
  if (digits_.size() < kMaxDigits) {
    if (digit != 0 || !digits_.empty()) {
      digits_.push_back(static_cast<char>('0' + digit));
    }
  } else {
    // Integer digits past the limit are dropped but still multiply the value by ten.
    ++scale_;
    sticky_ = sticky_ || digit != 0;
  }
}

void DecimalDigits::add_fraction_digit(int digit) {
  if (digits_.size() < kMaxDigits) {
    if (digit != 0 || !digits_.empty()) {
      digits_.push_back(static_cast<char>('0' + digit));
    }
    // Even a skipped leading zero lowers the scale: "0.05" keeps digits "5" with scale -2.
    --scale_;
  } else {
    sticky_ = sticky_ || digit != 0;
  }
}

void DecimalDigits::add_exponent_digit(int digit) {
  // The exponent stops growing once it reaches the limit, so it can never overflow.
  exponent_ = exponent_ >= kExponentLimit ? kExponentLimit : exponent_ * 10 + digit;
}

double DecimalDigits::value(bool negative) const {
  if (digits_.empty()) {
    return negative ? -0.0 : 0.0;
  }
  std::string text = negative ? "-" : "";
  text += digits_;
  std::int64_t scale = scale_;
  if (sticky_) {
    // The trailing 1 puts the value just above the kept digits: digits "12" at scale 0 with sticky
    // set become "121e-1", 12.1. This makes strtod round up where the dropped digits called for
    // it.
    text.push_back('1');
    --scale;
  }
  scale += exponent_negative_ ? -exponent_ : exponent_;
  text += fmt::format("e{}", scale);
  // strtod rounds correctly; a value out of range comes back as infinity, which read_number_rest
  // rejects.
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace oxu::codegen::json
