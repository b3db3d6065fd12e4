#pragma once
// The outcome line of a merged corpus file: how one snapshot's job ended.
//
//   snapshot=<key> outcome=<ok|failed|unfinished> run=runs/<NNNNNN> bytes=<n|-> sha256=<hex|->
//       exit=<n|-> signal=<n|-> error=<JSON string>
//
// (one line, single spaces). The key ends at the line's last " outcome=":
// the fields after it hold no '=' outside their own "name=", since the error
// text writes '=' as \u003d. "-" stands for a value the corpus script did
// not know: the size and SHA-256 of a file it has no fingerprint of, the
// exit status and signal of a job that did not finish. An ok job has
// exit=0 signal=0 error="", an unfinished one exit=- signal=- error="", a
// failed one its exit status and signal (0 when none) and the bench's error
// text.

#include <expected>
#include <string>
#include <string_view>

#include "run_model.hpp"

namespace oxu::compare {

struct OutcomeLine {
  std::string snapshot{};
  SnapshotOutcome outcome{};
};

// Where the fields of an outcome line begin, after its key.
inline constexpr std::string_view kOutcomeTail = " outcome=";

// The fields from "outcome=" to the end of the line, or a short description
// of what is wrong with them.
[[nodiscard]] std::expected<SnapshotOutcome, std::string> parse_outcome_fields(std::string_view fields);

}  // namespace oxu::compare
