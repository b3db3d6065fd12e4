/*
 * Scans JSON tokens from a Cursor: strings with their escapes and UTF-8 checks, the three
 * literals, numbers, steps between container items, type errors and the skipping of whole values.
 * Every failure goes through fail, which records a SnapshotReadError at the cursor's line and
 * column and returns false, so callers only pass false up. fail_on_byte reads the offending byte
 * first, so that the position names it. Numbers start in read_number and move on to
 * read_number_rest once a fraction, an exponent or u64 overflow appears. skip_value follows
 * nesting in the frames_ bit stack.
 */
#include "json_scanner.hpp"

#include <cmath>

#include <fmt/format.h>

#include "json_text.hpp"

namespace oxu::codegen::json {

bool Scanner::fail(std::string message) {
  const Position position = cursor.position();
  error = SnapshotReadError{std::move(message), true, position.line, position.column};
  return false;
}

bool Scanner::fail_on_byte(std::string message) {
  // position() is that of the last byte read, so reading the bad byte makes the error point at it.
  cursor.bump();
  return fail(std::move(message));
}

// ---------------------------------------------------------------- strings

bool Scanner::scan_string(StringPrefix& prefix) {
  for (;;) {
    // Plain bytes are scanned with local pointers inside the current chunk and appended to the
    // prefix as one run.
    const unsigned char* p = cursor.cur;
    const unsigned char* const end = cursor.end;
    while (p != end && is_plain_string_byte(*p)) {
      ++p;
    }
    prefix.append(cursor.cur, p);
    cursor.cur = p;
    // The run reached the end of the chunk. A string that spans chunks is appended in pieces, one
    // run per chunk.
    if (p == end) {
      if (!cursor.refill()) {
        return fail("EOF while parsing a string");
      }
      continue;
    }
    const unsigned char c = *p;
    // The byte after the run is read before dispatch, so any error position points at it.
    cursor.bump();
    if (c == '"') {
      return true;
    }
    if (c == '\\') {
      if (!scan_escape(prefix)) {
        return false;
      }
    } else if (c < 0x20) {
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    } else if (!scan_utf8(c, prefix)) {
      return false;
    }
  }
}

bool Scanner::scan_escape(StringPrefix& prefix) {
  // peek() may refill, so a backslash at the end of a chunk still finds its escape byte in the
  // next one.
  const int c = cursor.peek();
  if (c == kEof) {
    return fail("EOF while parsing a string");
  }
  cursor.bump();
  switch (c) {
    case '"':
    case '\\':
    case '/':
      // These three escapes stand for themselves.
      prefix.push(static_cast<unsigned char>(c));
      return true;
    case 'b':
      prefix.push('\b');
      return true;
    case 'f':
      prefix.push('\f');
      return true;
    case 'n':
      prefix.push('\n');
      return true;
    case 'r':
      prefix.push('\r');
      return true;
    case 't':
      prefix.push('\t');
      return true;
    case 'u':
      return scan_unicode_escape(prefix);
    default:
      return fail("invalid escape");
  }
}

// After "\u": four hex digits, and for a high surrogate the "\u" escape of
// the low surrogate that must follow.
bool Scanner::scan_unicode_escape(StringPrefix& prefix) {
  std::uint32_t code_point = 0;
  if (!scan_hex4(code_point)) {
    return false;
  }
  // A low surrogate with no high surrogate before it is rejected.
  if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
    return fail("invalid unicode code point");
  }
  if (code_point >= 0xD800 && code_point <= 0xDBFF) {
    for (const char expected : {'\\', 'u'}) {
      const int c = cursor.peek();
      if (c == kEof) {
        return fail("EOF while parsing a string");
      }
      if (c != expected) {
        return fail_on_byte("invalid unicode code point");
      }
      cursor.bump();
    }
    std::uint32_t low = 0;
    if (!scan_hex4(low)) {
      return false;
    }
    if (low < 0xDC00 || low > 0xDFFF) {
      return fail("invalid unicode code point");
    }
    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
  }
  // Encodes the code point as UTF-8 in one to four bytes, chosen by its range: 0xE9 becomes 0xC3
  // 0xA9.
  if (code_point < 0x80) {
    prefix.push(static_cast<unsigned char>(code_point));
  } else if (code_point < 0x800) {
    prefix.push(static_cast<unsigned char>(0xC0 | (code_point >> 6)));
    prefix.push(static_cast<unsigned char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    prefix.push(static_cast<unsigned char>(0xE0 | (code_point >> 12)));
    prefix.push(static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F)));
    prefix.push(static_cast<unsigned char>(0x80 | (code_point & 0x3F)));
  } else {
    prefix.push(static_cast<unsigned char>(0xF0 | (code_point >> 18)));
    prefix.push(static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F)));
    prefix.push(static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F)));
    prefix.push(static_cast<unsigned char>(0x80 | (code_point & 0x3F)));
  }
  return true;
}

bool Scanner::scan_hex4(std::uint32_t& value) {
  // value accumulates onto its incoming contents, so callers pass 0. Hex digits are accepted in
  // either case.
  for (int i = 0; i < 4; ++i) {
    const int c = cursor.peek();
    if (c == kEof) {
      return fail("EOF while parsing a string");
    }
    cursor.bump();
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return fail("invalid escape");
    }
    value = value * 16 + digit;
  }
  return true;
}

// `lead` (already read) is a byte of 0x80 or above: the rest of one UTF-8
// encoded code point, shortest form, no surrogates, at most U+10FFFF.
bool Scanner::scan_utf8(unsigned char lead, StringPrefix& prefix) {
  int continuation = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  // Lead bytes 0x80 to 0xC1 and 0xF5 and up are rejected. For leads 0xE0, 0xED, 0xF0 and 0xF4, the
  // bounds narrow for the first continuation byte only. This excludes overlong forms (0xE0, 0xF0),
  // surrogates (0xED) and code points past U+10FFFF (0xF4).
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return fail("invalid unicode code point");
  }
  // The lead byte is pushed before its continuation bytes are checked; on failure the partly
  // pushed prefix goes with a false return.
  prefix.push(lead);
  for (int i = 0; i < continuation; ++i) {
    const int c = cursor.peek();
    if (c == kEof) {
      return fail("EOF while parsing a string");
    }
    cursor.bump();
    if (static_cast<unsigned>(c) < low || static_cast<unsigned>(c) > high) {
      return fail("invalid unicode code point");
    }
    prefix.push(static_cast<unsigned char>(c));
    // The continuation bytes after the first take the full range 0x80 to 0xBF.
    low = 0x80;
    high = 0xBF;
  }
  return true;
}

// --------------------------------------------------------------- literals

namespace {

struct LiteralForm {
  std::string_view spelling;
  std::string_view description;  // in a type error
};

constexpr LiteralForm kLiteralForms[] = {
    {"true", "boolean `true`"},
    {"false", "boolean `false`"},
    {"null", "null"},
};

// Indexes kLiteralForms by the enum value, so Literal's values must follow the table's order:
// True, False, Null.
const LiteralForm& form_of(Literal literal) { return kLiteralForms[static_cast<std::size_t>(literal)]; }

}  // namespace

bool Scanner::read_literal(Literal& literal) {
  const int first = cursor.peek();
  // The caller has already seen a byte that starts a literal; any byte other than 't' or 'f' is
  // taken as the start of null.
  literal = first == 't' ? Literal::True : first == 'f' ? Literal::False : Literal::Null;
  cursor.bump();
  // The remaining letters are matched one at a time: "nul" at the end of input gives the EOF
  // error, "nulx" reports the 'x'.
  for (const char expected : form_of(literal).spelling.substr(1)) {
    const int c = cursor.peek();
    if (c == kEof) {
      return fail("EOF while parsing a value");
    }
    if (c != static_cast<unsigned char>(expected)) {
      return fail_on_byte("expected value");
    }
    cursor.bump();
  }
  return true;
}

// ---------------------------------------------------------------- numbers

// Where a digit must follow ('-', '.', the exponent's 'e' and sign).
bool Scanner::expected_digit(int c) {
  // At EOF there is no byte to read; otherwise the byte that is not a digit is read and reported.
  return c == kEof ? fail("EOF while parsing a value") : fail_on_byte("invalid number");
}

// The integer part, kept in u64 as long as it fits; the rest, when there is
// any, in read_number_rest.
bool Scanner::read_number(Number* number) {
  bool negative = false;
  int c = cursor.peek();
  // A minus must be followed directly by a digit: "-x" and "-" fail here.
  if (c == '-') {
    cursor.bump();
    negative = true;
    c = cursor.peek();
    if (!is_digit(c)) {
      return expected_digit(c);
    }
  }
  // The first byte is known to be a digit here, either checked just above or guaranteed by the
  // caller.
  cursor.bump();
  std::uint64_t integer = static_cast<std::uint64_t>(c - '0');
  c = cursor.peek();
  // A leading zero cannot be followed by more digits: "01" fails.
  if (integer == 0) {
    if (is_digit(c)) {
      return fail_on_byte("invalid number");
    }
  } else {
    for (; is_digit(c); c = cursor.peek()) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Equivalent to integer * 10 + digit > max, with no overflow. At integer
      // 1844674407370955161, the digit 5 still fits (giving the u64 maximum) and the digit 6 does
      // not. That digit is left unread for read_number_rest.
      if (integer > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return read_number_rest(number, negative, integer);
      }
      integer = integer * 10 + digit;
      cursor.bump();
    }
  }
  if (starts_fraction_or_exponent(c)) {
    return read_number_rest(number, negative, integer);
  }
  // number is null while skipping: the syntax is still checked, but no value is stored.
  if (number != nullptr) {
    *number = Number::integer(negative, integer);
  }
  return true;
}

// After the integer digits that fit u64: the integer digits beyond them, the
// fraction and the exponent, converted to a double when `number` is kept.
bool Scanner::read_number_rest(Number* number, bool negative, std::uint64_t integer) {
  DecimalDigits kept(integer);
  // A null digits pointer means the value is skipped, so digits are checked but never gathered.
  DecimalDigits* const digits = number != nullptr ? &kept : nullptr;
  int c = cursor.peek();
  for (; is_digit(c); c = cursor.peek()) {
    if (digits != nullptr) {
      digits->add_integer_digit(c - '0');
    }
    cursor.bump();
  }
  if (c == '.') {
    cursor.bump();
    c = cursor.peek();
    // A point must be followed by at least one digit: "1." fails.
    if (!is_digit(c)) {
      return expected_digit(c);
    }
    for (; is_digit(c); c = cursor.peek()) {
      if (digits != nullptr) {
        digits->add_fraction_digit(c - '0');
      }
      cursor.bump();
    }
  }
  if (c == 'e' || c == 'E') {
    cursor.bump();
    c = cursor.peek();
    // The exponent sign is optional; only '-' changes the value.
    if (c == '+' || c == '-') {
      if (c == '-' && digits != nullptr) {
        digits->set_exponent_negative();
      }
      cursor.bump();
      c = cursor.peek();
    }
    if (!is_digit(c)) {
      return expected_digit(c);
    }
    for (; is_digit(c); c = cursor.peek()) {
      if (digits != nullptr) {
        digits->add_exponent_digit(c - '0');
      }
      cursor.bump();
    }
  }
  // A skipped number ends here without any conversion.
  if (digits == nullptr) {
    return true;
  }
  const double value = digits->value(negative);
  // Overflow, such as 1e400, comes back infinite and is an error; a value too small becomes zero
  // and is accepted.
  if (!std::isfinite(value)) {
    return fail("number out of range");
  }
  *number = Number::floating(value);
  return true;
}

bool Scanner::read_unsigned_slow(std::uint64_t& out, std::uint64_t max, std::string_view type_name) {
  // peek_token skips white space first; anything that is not a number is described by
  // invalid_type.
  if (!starts_number(cursor.peek_token())) {
    return invalid_type(type_name);
  }
  Number number;
  if (!read_number(&number)) {
    return false;
  }
  // With max 255, "300" and "-1" are value errors; "1.0" and "-0" are Float and so are type
  // errors.
  switch (number.kind) {
    case Number::Kind::Unsigned:
      if (number.unsigned_value > max) {
        return fail(fmt::format("invalid value: {}, expected {}", number.describe(), type_name));
      }
      out = number.unsigned_value;
      return true;
    case Number::Kind::Negative:
      return fail(fmt::format("invalid value: {}, expected {}", number.describe(), type_name));
    case Number::Kind::Float:
      break;
  }
  return fail(fmt::format("invalid type: {}, expected {}", number.describe(), type_name));
}

// ------------------------------------------------------------- containers

Step Scanner::after_comma_failure(int c) {
  // At EOF the message names the end of input; any other byte is read and reported as a trailing
  // comma.
  if (c == kEof) {
    fail("EOF while parsing a value");
  } else {
    fail_on_byte("trailing comma");
  }
  return Step::Failed;
}

Step Scanner::item_end_failure(Container container, int c) {
  if (c == kEof) {
    fail(eof_message(container));
  } else {
    // The expected closing bracket follows the container type.
    fail_on_byte(container == Container::Object ? "expected `,` or `}`" : "expected `,` or `]`");
  }
  return Step::Failed;
}

bool Scanner::close_after_last_item(Container container) {
  // After what must be the last item, the container has to close; a further item is reported as
  // trailing characters.
  switch (next_item(container)) {
    case Step::Failed:
      return false;
    case Step::Closed:
      return true;
    case Step::Item:
      break;
  }
  return fail_on_byte("trailing characters");
}

// -------------------------------------------------- type errors, skipping

bool Scanner::invalid_type(std::string_view expected) {
  // The offending string, literal or number is read whole, so the message can name it. A container
  // is named only by its opening byte.
  const int c = cursor.peek_token();
  std::string found;
  if (c == '"') {
    cursor.bump();
    StringPrefix text(kEchoedCodePoints);
    if (!scan_string(text)) {
      return false;
    }
    // Only the first kEchoedCodePoints code points of the string are kept, and cut() tells
    // quote_prefix whether the string was longer.
    found = "string " + quote_prefix(text.view(), text.cut());
  } else if (c == '[' || c == '{') {
    cursor.bump();
    found = c == '[' ? "sequence" : "map";
  } else if (starts_literal(c)) {
    Literal literal{};
    if (!read_literal(literal)) {
      return false;
    }
    found = form_of(literal).description;
  } else if (starts_number(c)) {
    Number number;
    if (!read_number(&number)) {
      return false;
    }
    found = number.describe();
  } else {
    // A byte that cannot start any value is reported as it is; EOF gets its own message.
    return c == kEof ? fail("EOF while parsing a value") : fail_on_byte("expected value");
  }
  return fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

// Nesting is followed with a bit stack, not with recursion.
bool Scanner::skip_value() {
  // depth also indexes the next free bit in frames_.
  std::size_t depth = 0;  // containers of this value still open
  for (;;) {
    const int c = cursor.peek_token();
    if (c == '{' || c == '[') {
      cursor.bump();
      const Container container = c == '{' ? Container::Object : Container::List;
      // An empty container returns Closed and is handled below like any finished value, with no
      // frame pushed.
      const Step step = first_item(container);
      if (step == Step::Failed) {
        return false;
      }
      if (step == Step::Item) {
        push_frame(depth, container);
        // A member's key and colon are read here, so the loop goes on to read the member's value.
        if (container == Container::Object && !skip_member_key()) {
          return false;
        }
        continue;
      }
    } else if (c == '"') {
      cursor.bump();
      StringPrefix skipped(0);
      if (!scan_string(skipped)) {
        return false;
      }
    } else if (starts_literal(c)) {
      Literal literal{};
      if (!read_literal(literal)) {
        return false;
      }
    } else if (starts_number(c)) {
      if (!read_number(nullptr)) {
        return false;
      }
    } else {
      return c == kEof ? fail("EOF while parsing a value") : fail_on_byte("expected value");
    }
    // A value ended: close the containers that end here, up to the next
    // item.
    for (;;) {
      // Depth zero means the outermost value is complete.
      if (depth == 0) {
        return true;
      }
      const Container container = top_frame(depth);
      const Step step = next_item(container);
      if (step == Step::Failed) {
        return false;
      }
      // Another item follows: for an object, read its key, then go back to scan the item's value.
      if (step == Step::Item) {
        if (container == Container::Object && !skip_member_key()) {
          return false;
        }
        break;
      }
      // The container closed, so pop its frame and check the container around it.
      --depth;
    }
  }
}

// Where a member starts: reads its key and the colon after it.
bool Scanner::skip_member_key() {
  if (!open_key()) {
    return false;
  }
  StringPrefix skipped(0);
  return scan_string(skipped) && read_colon();
}

void Scanner::push_frame(std::size_t& depth, Container container) {
  // One bit per level, 64 levels per word, with 1 for an object: depth 70 is bit 6 of word 1.
  // Depth grows by one per push, so at most one new word is ever needed, and words left from
  // deeper nesting are reused.
  const std::size_t word = depth / 64;
  const std::uint64_t bit = std::uint64_t{1} << (depth % 64);
  if (word == frames_.size()) {
    frames_.push_back(0);
  }
  frames_[word] = container == Container::Object ? frames_[word] | bit : frames_[word] & ~bit;
  ++depth;
}

Container Scanner::top_frame(std::size_t depth) const {
  // Requires depth of at least 1; skip_value calls this only after checking that depth is not
  // zero.
  const std::size_t index = depth - 1;
  return ((frames_[index / 64] >> (index % 64)) & 1U) != 0 ? Container::Object : Container::List;
}

}  // namespace oxu::codegen::json
