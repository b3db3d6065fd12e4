#pragma once
// JSON values below the record level: strings, numbers and literals, the
// steps of a container walk (what may follow an opening bracket and a
// value), the skipping of any value, and the description of an unexpected
// value in a type error. Each grammar element has one scanner here, used by
// reading, skipping and type errors alike.
//
// Every operation returns false on failure, after storing the error with the
// position of the last byte read. Positions follow one rule: a byte that
// makes the input wrong is read before the error is raised, so the error
// points at it; a value that is well formed but of the wrong type or range is
// read to its last byte first (only maps and sequences are reported at their
// opening bracket); at the end of input the error points at the last byte.
//
// The few steps taken once per value of a well-formed snapshot (an integer
// that ends inside the chunk, a comma or closing bracket, a key's quote, a
// colon) are inline; every other path lives in the .cpp.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "json_cursor.hpp"
#include "json_number.hpp"
#include "json_string_prefix.hpp"
#include "oxu/codegen/snapshot_reader.hpp"

namespace oxu::codegen::json {

namespace detail {

// Bytes that stand for themselves inside a string: printable ASCII other
// than the double quote and the backslash.
struct PlainStringBytes {
  bool table[256] = {};
  constexpr PlainStringBytes() {
    for (int c = 0x20; c < 0x80; ++c) {
      table[c] = c != '"' && c != '\\';
    }
  }
};
inline constexpr PlainStringBytes kPlainStringBytes{};

}  // namespace detail

inline constexpr bool is_plain_string_byte(unsigned char c) { return detail::kPlainStringBytes.table[c]; }

// The bytes a number may start with.
inline constexpr bool starts_number(int c) { return c == '-' || is_digit(c); }
// After a number's integer digits: the bytes that continue it with a
// fraction or an exponent.
inline constexpr bool starts_fraction_or_exponent(int c) { return c == '.' || c == 'e' || c == 'E'; }
// The bytes a literal (true, false, null) may start with.
inline constexpr bool starts_literal(int c) { return c == 't' || c == 'f' || c == 'n'; }

enum class Literal : std::uint8_t { True, False, Null };

// The two kinds of container, for the rules and messages of a walk.
enum class Container : std::uint8_t { Object, List };

// Where a container walk stands after one of its steps.
enum class Step : std::uint8_t {
  Failed,  // the input is wrong here; the error is stored
  Item,    // an item (an object's key, a list's value) starts at the next byte
  Closed,  // the closing bracket has been read
};

class Scanner {
 public:
  explicit Scanner(ChunkSource source) : cursor(source) {}

  Cursor cursor;
  SnapshotReadError error;

  // Stores `message` with the position of the last byte read.
  [[gnu::cold, gnu::noinline]] bool fail(std::string message);
  // Reads the peeked byte that is wrong, then fails pointing at it.
  [[gnu::cold, gnu::noinline]] bool fail_on_byte(std::string message);

  // After the opening quote: reads the rest of the string, decoding its
  // start into `prefix`.
  bool scan_string(StringPrefix& prefix);

  // At a 't', 'f' or 'n': reads the literal it starts.
  bool read_literal(Literal& literal);

  // At a byte that starts a number: reads the number to its last byte,
  // converting it into `*number`, or only checking it when `number` is null
  // (so a skipped number is never out of range).
  bool read_number(Number* number);

  // Reads a non-negative integer that fits the field.
  bool read_unsigned(std::uint16_t& out) { return read_unsigned_into(out, "u16"); }
  bool read_unsigned(std::uint32_t& out) { return read_unsigned_into(out, "u32"); }

  // After an opening bracket: Closed for an empty container, else Item.
  // Fails at the end of input.
  Step first_item(Container container) {
    const int c = cursor.peek_token();
    if (c == close_bracket(container)) [[unlikely]] {
      cursor.bump();
      return Step::Closed;
    }
    if (c == kEof) [[unlikely]] {
      fail(eof_message(container));
      return Step::Failed;
    }
    return Step::Item;
  }

  // After a value in a container, the one rule for what may follow it: a
  // comma and another item (Item), or the closing bracket (Closed). Fails on
  // a closing bracket after the comma (a trailing comma), at the end of
  // input, or at any other byte.
  Step next_item(Container container) {
    int c = cursor.peek_token();
    if (c == ',') [[likely]] {
      cursor.bump();
      c = cursor.peek_token();
      if (c != close_bracket(container) && c != kEof) [[likely]] {
        return Step::Item;
      }
      return after_comma_failure(c);
    }
    if (c == close_bracket(container)) {
      cursor.bump();
      return Step::Closed;
    }
    return item_end_failure(container, c);
  }

  // next_item after a container's last possible item: an item after the
  // comma is a trailing character.
  bool close_after_last_item(Container container);

  // Where an object's key must start: reads its opening quote.
  bool open_key() {
    const int c = cursor.peek_token();
    if (c == '"') [[likely]] {
      cursor.bump();
      return true;
    }
    return c == kEof ? fail(eof_message(Container::Object)) : fail_on_byte("key must be a string");
  }

  // Reads white space and the ':' after a key.
  bool read_colon() {
    const int c = cursor.peek_token();
    if (c == ':') [[likely]] {
      cursor.bump();
      return true;
    }
    return c == kEof ? fail(eof_message(Container::Object)) : fail_on_byte("expected `:`");
  }

  // At a value that is not of the expected kind: reads it as far as needed
  // (a scalar to its last byte, a map or sequence only its opening bracket)
  // and fails with "invalid type: {found}, expected {expected}", or with the
  // syntax error met on the way.
  [[gnu::cold, gnu::noinline]] bool invalid_type(std::string_view expected);

  // Reads one whole value of any kind, checking it, without keeping it.
  bool skip_value();

 private:
  static constexpr int close_bracket(Container container) { return container == Container::Object ? '}' : ']'; }
  static const char* eof_message(Container container) {
    return container == Container::Object ? "EOF while parsing an object" : "EOF while parsing a list";
  }

  // Reads a non-negative integer that fits T; `type_name` names T in
  // messages. Inline fast path: the digits and the byte after them lie in
  // the chunk, and the value fits.
  template <class T>
  bool read_unsigned_into(T& out, std::string_view type_name) {
    constexpr std::uint64_t kMax = std::numeric_limits<T>::max();
    if (is_digit(cursor.peek_token())) [[likely]] {
      const unsigned char* p = cursor.cur;
      const unsigned char* const end = cursor.end;
      std::uint64_t value = static_cast<std::uint64_t>(*p - '0');
      ++p;
      if (value != 0) {
        const unsigned char* const limit = end - p > 18 ? p + 18 : end;  // 19 digits cannot overflow
        while (p != limit && is_digit(*p)) {
          value = value * 10 + static_cast<std::uint64_t>(*p - '0');
          ++p;
        }
      }
      if (p != end && !is_digit(*p) && !starts_fraction_or_exponent(*p) && value <= kMax) [[likely]] {
        cursor.cur = p;
        out = static_cast<T>(value);
        return true;
      }
    }
    std::uint64_t value = 0;
    if (!read_unsigned_slow(value, kMax, type_name)) {
      return false;
    }
    out = static_cast<T>(value);
    return true;
  }
  [[gnu::noinline]] bool read_unsigned_slow(std::uint64_t& out, std::uint64_t max, std::string_view type_name);

  [[gnu::cold, gnu::noinline]] Step after_comma_failure(int c);
  [[gnu::cold, gnu::noinline]] Step item_end_failure(Container container, int c);

  bool skip_member_key();
  bool expected_digit(int c);
  [[gnu::noinline]] bool read_number_rest(Number* number, bool negative, std::uint64_t integer);
  bool scan_escape(StringPrefix& prefix);
  bool scan_unicode_escape(StringPrefix& prefix);
  bool scan_hex4(std::uint32_t& value);
  bool scan_utf8(unsigned char lead, StringPrefix& prefix);

  void push_frame(std::size_t& depth, Container container);
  [[nodiscard]] Container top_frame(std::size_t depth) const;

  std::vector<std::uint64_t> frames_;  // skip_value's nesting: 1 bit per level, set for an object
};

}  // namespace oxu::codegen::json
