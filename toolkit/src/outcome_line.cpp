/*
 * Writes and reads one outcome line: seven space-separated key=value fields in kOutcomeFields
 * order, the last being a quoted, escaped error text. append_outcome_line formats the six one-word
 * fields and hands the error to append_outcome_error, which escapes it so that no raw '=' or
 * control byte is left in it. parse_outcome_fields reverses this: split_words cuts the words by
 * key, each field is checked by its own small validator, and the error literal is decoded.
 * check_ending then matches exit, signal and error against the outcome kind. Any failure yields a
 * one-line message instead of an outcome.
 */
#include "oxu/toolkit/outcome_line.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "oxu/toolkit/json_string_literal.hpp"
#include "oxu/toolkit/number_text.hpp"

namespace oxu::toolkit {

void append_outcome_error(std::string& out, std::string_view text) {
  constexpr unsigned char kFirstPrintable = 0x20;
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
      case '\\':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '=':
        out += "\\u003d";
        break;
      default:
        if (static_cast<unsigned char>(c) < kFirstPrintable) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void append_outcome_line(std::string& out, const OutcomeFields& fields) {
  // The key order here must match kOutcomeFields, since split_words checks each word's key by its
  // position.
  fmt::format_to(std::back_inserter(out),
                 "snapshot={} outcome={} run={} bytes={} sha256={} exit={} signal={} error=", fields.snapshot,
                 fields.outcome, fields.run, fields.bytes, fields.sha256, fields.exit_status, fields.signal);
  append_outcome_error(out, fields.error);
  // Each line ends in a newline, so lines can be appended one after another.
  out.push_back('\n');
}

namespace {

constexpr std::string_view kMalformed = "malformed outcome line";
constexpr std::string_view kUnknown = "-";
constexpr std::string_view kRunFolder = "runs/";
constexpr std::size_t kRunDigits = 6;
constexpr std::size_t kSha256Digits = 64;

// The fields before the error text, in their order; each is one word.
constexpr std::size_t kWordCount = kOutcomeFields.size() - 1;
static_assert(kOutcomeFields.back().field == OutcomeField::Error, "the error text closes the outcome line");

std::optional<Outcome> outcome_value(std::string_view text) {
  if (text == "ok") return Outcome::Ok;
  if (text == "failed") return Outcome::Failed;
  if (text == "could-not-run") return Outcome::CouldNotRun;
  if (text == "unfinished") return Outcome::Unfinished;
  return std::nullopt;
}

// An empty string also passes, since all_of holds on no elements; run_folder checks the length
// first.
bool digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Example: runs/000042 passes (5 + 6 characters); runs/42 and runs/00004x fail.
bool run_folder(std::string_view text) {
  return text.size() == kRunFolder.size() + kRunDigits && text.starts_with(kRunFolder) &&
         digits(text.substr(kRunFolder.size()));
}

// Only lower-case hex digits are accepted, so an upper-case digest is rejected.
bool sha256_digest(std::string_view text) {
  return text.size() == kSha256Digits &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A count, or none for "-".
std::expected<std::optional<std::int64_t>, std::string> optional_count(std::string_view key, std::string_view text) {
  // A non-number is reported under its key; for example, bytes=abc gives "bytes is " followed by
  // number_error_text's wording.
  if (text == kUnknown) return std::nullopt;
  const auto value = parse_count(text);
  if (!value) return std::unexpected(fmt::format("{} is {}", key, number_error_text(value.error())));
  return *value;
}

// The values of the one-word fields; the error literal is what follows them.
struct Words {
  std::array<std::string_view, kWordCount> values{};
  std::string_view error{};
};

// Cuts off one word per field. Each word ends at a single space and must start with that field's
// key followed by '='. The error literal is everything after error=, so it may hold spaces. A
// missing space, two spaces in a row, or a word like outcomes=ok (the character after the key is
// 's', not '=') fails the whole line.
std::optional<Words> split_words(std::string_view text) {
  Words words;
  for (std::size_t i = 0; i < kWordCount; ++i) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = text.substr(0, space);
    const std::string_view key = kOutcomeFields[i].key;
    if (!word.starts_with(key) || word.substr(key.size(), 1) != "=") return std::nullopt;
    words.values[i] = word.substr(key.size() + 1);
    text.remove_prefix(space + 1);
  }
  const std::string_view error_key = kOutcomeFields.back().key;
  if (!text.starts_with(error_key) || text.substr(error_key.size(), 1) != "=") return std::nullopt;
  words.error = text.substr(error_key.size() + 1);
  return words;
}

// The exit status, signal and error text that go with the outcome.
std::expected<void, std::string> check_ending(const SnapshotOutcome& outcome) {
  switch (outcome.outcome) {
    case Outcome::Ok:
      // An absent exit status also compares unequal to 0, so ok needs both values present and
      // zero.
      if (outcome.exit_status != 0 || outcome.signal != 0 || !outcome.error.empty()) {
        return std::unexpected(R"(an ok outcome has exit=0 signal=0 error="")");
      }
      break;
    case Outcome::Unfinished:
      // Unfinished needs both values absent and an empty error.
      if (outcome.exit_status || outcome.signal || !outcome.error.empty()) {
        return std::unexpected(R"(an unfinished outcome has exit=- signal=- error="")");
      }
      break;
    case Outcome::Failed:
      // A failed run needs both values present; its error text may be anything.
      if (!outcome.exit_status || !outcome.signal) {
        return std::unexpected("a failed outcome has its exit status and signal");
      }
      break;
    case Outcome::CouldNotRun:
      if (outcome.exit_status || outcome.signal || outcome.error.empty()) {
        return std::unexpected("a could-not-run outcome has exit=- signal=- and its cause in error");
      }
      break;
  }
  return {};
}

}  // namespace

std::expected<SnapshotOutcome, std::string> parse_outcome_fields(std::string_view fields) {
  const std::optional<Words> words = split_words(fields);
  if (!words) return std::unexpected(std::string(kMalformed));
  // The binding names six values, so this compiles only while kWordCount is six.
  const auto& [outcome_text, run, bytes, sha256, exit_status, signal] = words->values;
  SnapshotOutcome outcome;
  const std::optional<Outcome> kind = outcome_value(outcome_text);
  if (!kind) return std::unexpected("outcome is not ok, failed, could-not-run or unfinished");
  outcome.outcome = *kind;
  if (!run_folder(run)) return std::unexpected("run is not runs/ followed by six digits");
  outcome.run = std::string(run);
  auto size = optional_count("bytes", bytes);
  if (!size) return std::unexpected(std::move(size).error());
  outcome.bytes = *size;
  if (sha256 != kUnknown) {
    if (!sha256_digest(sha256)) return std::unexpected("sha256 is not 64 lower-case hex digits");
    outcome.sha256 = std::string(sha256);
  }
  auto status = optional_count("exit", exit_status);
  if (!status) return std::unexpected(std::move(status).error());
  outcome.exit_status = *status;
  auto signal_number = optional_count("signal", signal);
  if (!signal_number) return std::unexpected(std::move(signal_number).error());
  outcome.signal = *signal_number;
  if (words->error.find('=') != std::string_view::npos) {
    return std::unexpected("error holds a '=' not written as \\u003d");
  }
  auto error = decode_json_string(words->error);
  if (!error) return std::unexpected(fmt::format("error is not a JSON string: {}", error.error()));
  outcome.error = std::move(*error);
  // Runs last, on the fully decoded outcome, so a malformed field is reported before any mismatch
  // between the fields.
  if (auto ending = check_ending(outcome); !ending) return std::unexpected(std::move(ending).error());
  return outcome;
}

}  // namespace oxu::toolkit
