/*
 * Builds the text of values echoed in messages. format_float takes the shortest scientific form
 * from std::to_chars, splits it into sign, digit string and exponent, then places the decimal
 * point. quote_string walks its input one UTF-8 sequence at a time, escaping by decoded code
 * point. quote_prefix adds the cut mark inside the closing quote.
 */
#include "json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace oxu::codegen::json {
namespace {

void append_unicode_escape(std::string& out, std::uint32_t code_point) {
  char hex[8];
  // Lowercase hex digits without leading zeros; eight characters hold any 32-bit value.
  const auto result = std::to_chars(hex, hex + sizeof hex, code_point, 16);
  out += "\\u{";
  out.append(hex, result.ptr);
  out.push_back('}');
}

// Code points written as \u{...}: controls, and invisible format and
// separator characters.
bool is_unprintable(std::uint32_t c) {
  // The last test matches the final two code points of every plane, such as U+FFFE and U+1FFFF.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

std::string format_float(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  char buffer[64];
  // Scientific format without a precision gives the shortest digits that round-trip; 1500.0 gives
  // "1.5e+03".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  std::size_t i = 0;
  if (text[i] == '-') {
    out.push_back('-');
    ++i;
  }
  std::string digits;
  // The point is dropped, so "1.5e+03" gives the digits "15" and the exponent 3.
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') {
      digits.push_back(text[i]);
    }
  }
  // After 'e': a sign and the digits of the exponent.
  long exponent = 0;
  const char* exponent_text = text.data() + i + 1;
  if (*exponent_text == '+') {
    ++exponent_text;
  }
  std::from_chars(exponent_text, text.data() + text.size(), exponent);
  const auto count = static_cast<long>(digits.size());
  // The point falls at or after the last digit: "15" with exponent 3 pads two zeros, giving
  // "1500.0".
  if (exponent >= count - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    out += ".0";
  } else if (exponent >= 0) {
    // The point falls inside the digits: "125" with exponent 0 gives "1.25".
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    // Zeros go before the digits: "1" with exponent -4 gives "0.0001".
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t code_point = lead;
    // The lead byte sets the sequence length and its payload bits; a byte below 0xC0 stands alone.
    if (lead >= 0xF0) {
      length = 4;
      code_point = lead & 0x07U;
    } else if (lead >= 0xE0) {
      length = 3;
      code_point = lead & 0x0FU;
    } else if (lead >= 0xC0) {
      length = 2;
      code_point = lead & 0x1FU;
    }
    // A sequence that runs past the end is decoded from the bytes present, so the loop stays
    // inside the text.
    if (i + length > text.size()) {
      length = text.size() - i;
    }
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
    }
    switch (code_point) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_unprintable(code_point)) {
          append_unicode_escape(out, code_point);
        } else {
          // The code point's own bytes are copied unchanged.
          out.append(text, i, length);
        }
    }
    i += length;
  }
  out.push_back('"');
  return out;
}

std::string quote_prefix(std::string_view prefix, bool cut) {
  std::string out = quote_string(prefix);
  if (cut) {
    // Inserted before the closing quote, so "abc" becomes "abc...".
    out.insert(out.size() - 1, kCutMark);
  }
  return out;
}

}  // namespace oxu::codegen::json
