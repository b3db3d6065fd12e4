#pragma once
// Where the scanner puts the decoded bytes of a string: its first code
// points, up to a limit, and whether it had more.
//
// The reader keeps no string whole: the strings it reads are keys (matched
// against a record's field names), variant names (matched against the width
// names), values of the wrong type (echoed in a message) and skipped values.
// None of these needs more than a short prefix, so a string costs the reader
// a fixed amount of memory whatever its length. The scanner still reads and
// checks every byte of it, so errors and positions do not depend on the
// limit.

#include <array>
#include <cstddef>
#include <string_view>

#include "json_text.hpp"

namespace oxu::codegen::json {

class StringPrefix {
 public:
  // The most code points a prefix keeps: those a message echoes.
  static constexpr std::size_t kMaxCodePoints = kEchoedCodePoints;

  // Keeps at most `limit` (at most kMaxCodePoints) code points, never cut
  // inside a UTF-8 sequence; a limit of 0 keeps nothing, for a string that
  // is only skipped.
  explicit StringPrefix(std::size_t limit) : limit_(limit) {}

  // A run of plain ASCII bytes (one code point each).
  void append(const unsigned char* begin, const unsigned char* end);
  // One byte of a decoded code point; the bytes of a code point arrive lead
  // byte first and form well-formed UTF-8 once the string has been read
  // without error.
  void push(unsigned char byte);

  // The kept code points: the whole string when it was not cut.
  [[nodiscard]] std::string_view view() const { return {bytes_.data(), size_}; }
  // Whether code points followed the kept ones.
  [[nodiscard]] bool cut() const { return cut_; }

 private:
  std::array<char, 4 * kMaxCodePoints> bytes_;  // at most 4 bytes per code point
  std::size_t limit_;
  std::size_t size_ = 0;
  std::size_t code_points_ = 0;
  bool cut_ = false;
};

}  // namespace oxu::codegen::json
