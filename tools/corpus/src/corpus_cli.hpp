#pragma once
// Command line of oxu-corpus, the data side of scripts/replay-corpus.
//
//   oxu-corpus merge <DIR>
//   oxu-corpus verdict <DIR> <NUMBER> <STATUS> <SIGNAL> <HOST>
//   oxu-corpus readings <DIR> <JOBLOG> <SCOPE>
//   oxu-corpus summary <DIR> --next <run|merge|shards> [--kept <N>]
//   oxu-corpus os-cause <stat|open|chdir|mkdir> <PATH>
//
// Each command is declared on its own ("oxu-corpus merge" is its name in
// help pages and errors); the first word names it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "oxu/toolkit/arg_parser.hpp"

namespace oxu::corpus {

// Writes DIR/metrics.txt from the run in DIR.
struct MergeArguments {
  std::string dir{};
};

// Prints the reading of planned job NUMBER of the run in DIR, which GNU
// parallel logged with STATUS and SIGNAL on HOST.
struct VerdictArguments {
  std::string dir{};
  std::string number{};
  std::string status{};
  std::string signal{};
  std::string host{};
};

// Prints the summary of the run merged into DIR/metrics.txt
// (corpus_summary.hpp).
struct SummaryArguments {
  std::string dir{};
  std::string next{};
  std::optional<std::uint64_t> kept{};
};

// Prints, for every row of SCOPE (rows of DIR/list), the plan number, the
// job number in DIR/runs/NNNNNN/seq ("-" when there is none) and the job's
// reading (as `verdict` prints it; "unfinished" without a line in
// DIR/JOBLOG), tab-separated.
struct ReadingsArguments {
  std::string dir{};
  std::string job_log{};
  std::string scope{};
};

// Prints why OPERATION on PATH fails (os_cause.hpp).
struct OsCauseArguments {
  std::string operation{};
  std::string path{};
};

using CorpusArguments =
    std::variant<MergeArguments, VerdictArguments, SummaryArguments, ReadingsArguments, OsCauseArguments>;

[[nodiscard]] std::expected<CorpusArguments, toolkit::CliExit> parse_corpus_arguments(
    std::span<const std::string_view> args);

}  // namespace oxu::corpus
