#pragma once
// Where the scanner puts the decoded bytes of a string.
//
// The reader keeps no string whole: the strings it reads are keys (matched
// against a record's field names), variant names (matched against the width
// names), values of the wrong type (echoed in a message) and skipped values.
// None of these needs more than a short prefix, so a string costs the reader
// a fixed amount of memory whatever its length. The scanner still reads and
// checks every byte of it, so errors and positions do not depend on the sink.
//
// A sink has two operations:
//
//   void append(const unsigned char* begin, const unsigned char* end);
//       a run of plain ASCII bytes (one code point each);
//   void push(unsigned char byte);
//       one byte of a decoded code point; the bytes of a code point arrive
//       lead byte first and form well-formed UTF-8 once the string has been
//       read without error.

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace oxu::codegen::json {

// Drops the string.
struct SkipSink {
  void append(const unsigned char*, const unsigned char*) {}
  void push(unsigned char) {}
};

// The first kLimit code points of the string, never cut inside a UTF-8
// sequence, and whether the string had more.
template <std::size_t kLimit>
class StringPrefix {
 public:
  void append(const unsigned char* begin, const unsigned char* end) {
    if (cut_) {
      return;
    }
    auto count = static_cast<std::size_t>(end - begin);
    if (count > kLimit - code_points_) {
      count = kLimit - code_points_;
      cut_ = true;
    }
    std::memcpy(bytes_.data() + size_, begin, count);
    size_ += count;
    code_points_ += count;
  }

  void push(unsigned char byte) {
    if (cut_) {
      return;
    }
    const bool continuation = (byte & 0xC0U) == 0x80U;
    if (!continuation) {
      if (code_points_ == kLimit) {
        cut_ = true;
        return;
      }
      ++code_points_;
    }
    // Only a malformed sequence, which fails the string, could overrun.
    if (size_ < bytes_.size()) {
      bytes_[size_++] = static_cast<char>(byte);
    }
  }

  // The kept code points: the whole string when it was not cut.
  [[nodiscard]] std::string_view view() const { return {bytes_.data(), size_}; }
  // Whether code points followed the kept ones.
  [[nodiscard]] bool cut() const { return cut_; }

 private:
  std::array<char, 4 * kLimit> bytes_;  // at most 4 bytes per code point
  std::size_t size_ = 0;
  std::size_t code_points_ = 0;
  bool cut_ = false;
};

}  // namespace oxu::codegen::json
