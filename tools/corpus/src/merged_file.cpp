/*
 * Reads a merged metrics text into its outcome lines and phase lines, both beginning
 * "snapshot=KEY". read_merged_file hands each such line to keyed, which finds where the key ends
 * by trying a field parser on each candidate tail. outcome_fields and phase_fields take "NAME=WORD
 * " fields with take_word, and the quoted error literal of an outcome line goes through
 * decode_error_literal.
 */
#include "merged_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace oxu::corpus {
namespace {

constexpr std::string_view kSnapshot = "snapshot=";
constexpr std::size_t kHexDigits = 4;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool word(std::string_view text) { return !text.empty() && std::ranges::none_of(text, space); }

bool digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "NAME=WORD " at the start of `text`: the word, and `text` moved past it.
std::optional<std::string_view> take_word(std::string_view& text, std::string_view name) {
  if (!text.starts_with(name)) return std::nullopt;
  // The value must end at a space, so a field that ends the line never reads this way; the error
  // literal, which does end it, is read apart. An empty value or one holding a tab fails.
  const std::size_t end = text.find(' ', name.size());
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = text.substr(name.size(), end - name.size());
  if (!word(value)) return std::nullopt;
  text.remove_prefix(end + 1);
  return value;
}

// The fields after the key: "outcome=... run=... bytes=... sha256=...
// exit=... signal=... error="..."".
std::optional<MergedSnapshot> outcome_fields(std::string_view text) {
  MergedSnapshot snapshot;
  const auto outcome = take_word(text, "outcome=");
  // A value other than these four makes the line no outcome line, and read_merged_file then tries
  // it as a phase line.
  if (!outcome ||
      (*outcome != "ok" && *outcome != "failed" && *outcome != "could-not-run" && *outcome != "unfinished")) {
    return std::nullopt;
  }
  const auto run = take_word(text, "run=");
  // bytes and sha256 must be present as words but are not kept.
  if (!run || !take_word(text, "bytes=") || !take_word(text, "sha256=")) return std::nullopt;
  const auto exit_status = take_word(text, "exit=");
  if (!exit_status) return std::nullopt;
  const auto signal = take_word(text, "signal=");
  if (!signal) return std::nullopt;
  // error= must follow signal's space directly and takes the rest of the line, spaces included,
  // which must start and end with a quote.
  constexpr std::string_view kError = "error=";
  if (!text.starts_with(kError)) return std::nullopt;
  const std::string_view literal = text.substr(kError.size());
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"' ||
      literal.find('\n') != std::string_view::npos) {
    return std::nullopt;
  }
  snapshot.outcome = std::string(*outcome);
  snapshot.run = std::string(*run);
  snapshot.exit_status = std::string(*exit_status);
  snapshot.signal = std::string(*signal);
  snapshot.error = decode_error_literal(literal);
  return snapshot;
}

// The fields after the key: "phase=N transfers=N REST".
std::optional<MergedPhase> phase_fields(std::string_view text) {
  MergedPhase phase;
  const auto number = take_word(text, "phase=");
  if (!number || !digits(*number)) return std::nullopt;
  const auto transfers = take_word(text, "transfers=");
  if (!transfers || !digits(*transfers)) return std::nullopt;
  phase.phase = std::string(*number);
  phase.transfers = std::string(*transfers);
  // Each field after transfers, split at its first "=", sets that name, a later one replacing it;
  // a field without "=" erases the name. Two spaces or a trailing space give an empty field,
  // looked up as the name "".
  while (true) {
    const std::size_t end = text.find(' ');
    const std::string_view field = text.substr(0, end);
    const std::size_t equals = field.find('=');
    if (equals != std::string_view::npos) {
      phase.fields.insert_or_assign(std::string(field.substr(0, equals)), std::string(field.substr(equals + 1)));
    } else if (const auto known = phase.fields.find(field); known != phase.fields.end()) {
      phase.fields.erase(known);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return phase;
}

// The key is the longest one after which the rest of the line reads: try
// each " NAME" from the last.
template <typename Fields>
auto keyed(std::string_view line, std::string_view name, Fields fields) -> decltype(fields(line)) {
  const std::string_view rest = line.substr(kSnapshot.size());
  std::string separator(1, ' ');
  separator.append(name);
  // The rightmost " NAME" is tried first, then each one to its left; the first tail that parses
  // wins. For "snapshot=a outcome=b outcome=ok run=1 bytes=2 sha256=x exit=0 signal=0 error="""
  // that is the second " outcome=", with key "a outcome=b".
  std::size_t at = rest.rfind(separator);
  while (at != std::string_view::npos) {
    if (auto value = fields(rest.substr(at + 1))) {
      value->key = std::string(rest.substr(0, at));
      return value;
    }
    // A separator at 0 leaves an empty key; at - 1 would wrap round to npos here and search the
    // whole rest again.
    if (at == 0) break;
    at = rest.rfind(separator, at - 1);
  }
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t code) {
  constexpr char32_t kOneByte = 0x80;
  constexpr char32_t kTwoBytes = 0x800;
  constexpr char32_t kThreeBytes = 0x10000;
  const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  // U+00E9 takes the two-byte branch: 0xC0 | 0x03 and 0x80 | 0x29, the bytes C3 A9. Callers pass
  // at most 0x10FFFF, the largest a surrogate pair yields.
  if (code < kOneByte) {
    byte(code);
  } else if (code < kTwoBytes) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < kThreeBytes) {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

// "\uXXXX" at the start of `text`: the code unit.
std::optional<char32_t> code_unit(std::string_view text) {
  // Each of the four hex digits, of either case, shifts the value four bits, so the result is at
  // most 0xFFFF.
  if (text.size() < 2 + kHexDigits || !text.starts_with("\\u")) return std::nullopt;
  char32_t value = 0;
  for (const char c : text.substr(2, kHexDigits)) {
    constexpr char32_t kDigitBits = 4;
    constexpr char32_t kTen = 10;
    char32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<char32_t>(c - 'a') + kTen;
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A') + kTen;
    } else {
      return std::nullopt;
    }
    value = (value << kDigitBits) | digit;
  }
  return value;
}

}  // namespace

std::string decode_error_literal(std::string_view literal) {
  // One quote is dropped at each end if present, so the literal may come with or without them.
  if (literal.starts_with('"')) literal.remove_prefix(1);
  if (literal.ends_with('"')) literal.remove_suffix(1);
  std::string text;
  std::size_t i = 0;
  while (i < literal.size()) {
    // A backslash that ends the literal or comes before a line feed is copied as it is, like any
    // other byte.
    if (literal[i] != '\\' || i + 1 >= literal.size() || literal[i + 1] == '\n') {
      text.push_back(literal[i++]);
      continue;
    }
    if (const std::optional<char32_t> unit = code_unit(literal.substr(i))) {
      constexpr std::size_t kEscape = 2 + kHexDigits;
      i += kEscape;
      char32_t code = *unit;
      if (code >= kHighSurrogateFirst && code < kLowSurrogateFirst) {
        const std::optional<char32_t> low = code_unit(literal.substr(i));
        if (low && *low >= kLowSurrogateFirst && *low < kSurrogateEnd) {
          constexpr char32_t kPlaneBits = 10;
          constexpr char32_t kSupplementary = 0x10000;
          code = kSupplementary + ((code - kHighSurrogateFirst) << kPlaneBits) + (*low - kLowSurrogateFirst);
          i += kEscape;
        } else {
          code = kReplacement;
        }
      } else if (code >= kLowSurrogateFirst && code < kSurrogateEnd) {
        code = kReplacement;
      }
      append_utf8(text, code);
      continue;
    }
    const char escaped = literal[i + 1];
    i += 2;
    switch (escaped) {
      case 'n':
        text.push_back('\n');
        break;
      case 't':
        text.push_back('\t');
        break;
      case 'r':
        text.push_back('\r');
        break;
      case 'b':
        text.push_back('\b');
        break;
      case 'f':
        text.push_back('\f');
        break;
      default:
        text.push_back(escaped);
    }
  }
  return text;
}

MergedFile read_merged_file(std::string_view text) {
  MergedFile file;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A "snapshot=" line that reads as neither form is dropped as well; a line that reads as an
    // outcome line is never also taken as a phase line.
    if (!line.starts_with(kSnapshot)) continue;
    if (auto snapshot = keyed(line, "outcome=", outcome_fields)) {
      file.snapshots.push_back(std::move(*snapshot));
    } else if (auto phase = keyed(line, "phase=", phase_fields)) {
      file.phases.push_back(std::move(*phase));
    }
  }
  return file;
}

}  // namespace oxu::corpus
