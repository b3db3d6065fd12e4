#pragma once
// The outcome line of a merged corpus file: how one snapshot's job ended.
// oxu-corpus writes it and oxu-compare reads it.
//
//   snapshot=<key> outcome=<ok|failed|could-not-run|unfinished> run=runs/<NNNNNN> bytes=<n|-> sha256=<hex|->
//       exit=<n|-> signal=<n|-> error=<JSON string>
//
// (one line, single spaces). kOutcomeFields is the line's one declaration:
// the keys after the snapshot's, in order; the writer and the reader both
// go by it. The key ends at the line's last " outcome=": the fields after
// it hold no '=' outside their own "name=", since the error text writes
// '=' as \u003d. "-" stands for a value that is not known: the size and
// SHA-256 of a file without a fingerprint, the exit status and signal of a
// job without a verdict. An ok job has exit=0 signal=0 error="", an
// unfinished one exit=- signal=- error="", a failed one its exit status and
// signal (0 when none) and the bench's error text, one that could not run
// exit=- signal=- and the host and cause in `error`.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace oxu::toolkit {

enum class OutcomeField : std::uint8_t { Outcome, Run, Bytes, Sha256, Exit, Signal, Error };

struct OutcomeFieldDeclaration {
  OutcomeField field;
  std::string_view key;
};

// The fields after "snapshot=<key>", in the order of the line; the error
// text, the only one that is not one word, comes last.
inline constexpr std::array<OutcomeFieldDeclaration, 7> kOutcomeFields{{
    {OutcomeField::Outcome, "outcome"},
    {OutcomeField::Run, "run"},
    {OutcomeField::Bytes, "bytes"},
    {OutcomeField::Sha256, "sha256"},
    {OutcomeField::Exit, "exit"},
    {OutcomeField::Signal, "signal"},
    {OutcomeField::Error, "error"},
}};

// Where the fields of an outcome line begin, after its key.
inline constexpr std::string_view kOutcomeTail = " outcome=";

// Ok and Failed are the bench's verdicts on a snapshot; a snapshot that
// could not run (its hosts failed it) or did not finish has none.
enum class Outcome { Ok, Failed, CouldNotRun, Unfinished };

// An outcome line's fields as read. A value that is not known is absent.
struct SnapshotOutcome {
  Outcome outcome = Outcome::Ok;
  std::string run{};                          // "runs/NNNNNN", the job's folder
  std::optional<std::int64_t> bytes{};        // the snapshot file when its job was launched
  std::optional<std::string> sha256{};        // 64 lower-case hex digits
  std::optional<std::int64_t> exit_status{};  // none without a verdict
  std::optional<std::int64_t> signal{};       // 0 when the job was not ended by one; none without a verdict
  std::string error{};  // the bench's error text, or the host and cause of one that could not run, decoded

  // Failed, could not run or unfinished: its phases without a metrics line are missing.
  [[nodiscard]] bool failed() const { return outcome != Outcome::Ok; }

  friend bool operator==(const SnapshotOutcome&, const SnapshotOutcome&) = default;
};

// An outcome line's fields as they are written, each as its text ("-"
// where it is not known); the error text unescaped.
struct OutcomeFields {
  std::string_view snapshot{};
  std::string_view outcome{};
  std::string_view run{};  // "runs/NNNNNN"
  std::string_view bytes{};
  std::string_view sha256{};
  std::string_view exit_status{};
  std::string_view signal{};
  std::string_view error{};
};

// `text` as a JSON string literal without '=': '"' and '\' escaped with a
// backslash, \n \t \r by name, every other byte below 0x20 as \u00XX and
// '=' as \u003d. Other bytes, non-ASCII ones too, are copied as they are.
void append_outcome_error(std::string& out, std::string_view text);

// The whole line, with its line feed.
void append_outcome_line(std::string& out, const OutcomeFields& fields);

// The fields from "outcome=" to the end of the line, or a short description
// of what is wrong with them.
[[nodiscard]] std::expected<SnapshotOutcome, std::string> parse_outcome_fields(std::string_view fields);

}  // namespace oxu::toolkit
