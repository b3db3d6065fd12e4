#include "oxu/toolkit/json_string_literal.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace oxu::toolkit {
namespace {

// The four hex digits at the start of `text`, or nullopt.
std::optional<std::uint32_t> hex_quad(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text.substr(0, 4)) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Accumulates one hex digit at a time, e.g. "00e9" gives 0xE9, which is 233.
    value = value * 16 + digit;
  }
  return value;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  const auto byte = [](std::uint32_t value) { return static_cast<char>(static_cast<std::uint8_t>(value)); };
  // Writes one to four bytes depending on the range, e.g. 0xE9 becomes 0xC3 0xA9.
  if (code_point < 0x80) {
    out += byte(code_point);
  } else if (code_point < 0x800) {
    out += byte(0xC0 | (code_point >> 6));
    out += byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += byte(0xE0 | (code_point >> 12));
    out += byte(0x80 | ((code_point >> 6) & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  } else {
    out += byte(0xF0 | (code_point >> 18));
    out += byte(0x80 | ((code_point >> 12) & 0x3F));
    out += byte(0x80 | ((code_point >> 6) & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  }
}

bool high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A \u escape at the start of `text` (just after its backslash), with the
// low half of a surrogate pair when the first one is a high half. Returns
// the characters used.
std::expected<std::size_t, std::string> unicode_escape(std::string_view text, std::string& out) {
  // text starts at the 'u', so the digits begin at offset 1.
  const std::optional<std::uint32_t> unit = hex_quad(text.substr(1));
  if (!unit) return std::unexpected("\\u without four hex digits");
  if (low_surrogate(*unit)) return std::unexpected(fmt::format("unpaired surrogate \\u{:04x}", *unit));
  if (!high_surrogate(*unit)) {
    append_utf8(out, *unit);
    // 5 counts the 'u' and the four digits.
    return 5;
  }
  const std::optional<std::uint32_t> low = text.substr(5).starts_with("\\u") ? hex_quad(text.substr(7)) : std::nullopt;
  if (!low || !low_surrogate(*low)) return std::unexpected(fmt::format("unpaired surrogate \\u{:04x}", *unit));
  // Joins the pair, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
  // 11 counts u, four digits, backslash, u and four digits.
  return 11;
}

char simple_escape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      // '\0' marks an unknown escape, since no accepted simple escape decodes to NUL.
      return '\0';
  }
}

}  // namespace

std::expected<std::string, std::string> decode_json_string(std::string_view literal) {
  if (!literal.starts_with('"')) return std::unexpected("no opening quote");
  std::string out;
  std::size_t i = 1;
  while (i < literal.size()) {
    const char c = literal[i];
    if (c == '"') {
      if (i + 1 != literal.size()) return std::unexpected("text after the closing quote");
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return std::unexpected(fmt::format("unescaped control character 0x{:02x}", static_cast<unsigned char>(c)));
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // A backslash as the last character leaves the loop, which reports "no closing quote".
    if (i + 1 == literal.size()) break;
    const char escaped = literal[i + 1];
    if (escaped == 'u') {
      const auto used = unicode_escape(literal.substr(i + 1), out);
      if (!used) return std::unexpected(used.error());
      // Moves past the backslash plus the characters the escape used.
      i += 1 + *used;
      continue;
    }
    const char decoded = simple_escape(escaped);
    if (decoded == '\0') {
      const auto shown = static_cast<unsigned char>(escaped);
      // A printable escape character is named in the message; any other gets a generic message.
      return std::unexpected(shown >= 0x20 && shown < 0x7F ? fmt::format("unknown escape \\{}", escaped)
                                                           : std::string("unknown escape after a backslash"));
    }
    out += decoded;
    i += 2;
  }
  return std::unexpected("no closing quote");
}

}  // namespace oxu::toolkit
