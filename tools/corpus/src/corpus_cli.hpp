#pragma once
// Command line of oxu-corpus, the data side of scripts/replay-corpus.
//
//   oxu-corpus merge <DIR>
//   oxu-corpus verdict <DIR> <NUMBER> <STATUS> <SIGNAL> <HOST>
//
// Each command is declared on its own ("oxu-corpus merge" is its name in
// help pages and errors); the first word names it.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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

using CorpusArguments = std::variant<MergeArguments, VerdictArguments>;

[[nodiscard]] std::expected<CorpusArguments, toolkit::CliExit> parse_corpus_arguments(
    std::span<const std::string_view> args);

}  // namespace oxu::corpus
