#pragma once
// What oxu-corpus does for each command, once its command line is read.

#include <cstdio>
#include <expected>
#include <string>

#include "corpus_cli.hpp"
#include "job_verdict.hpp"
#include "oxu/toolkit/error_report.hpp"

namespace oxu::corpus {

// "ok 0 0", "failed EXIT SIGNAL", "could-not-run" or "unfinished".
[[nodiscard]] std::string verdict_word(const JobVerdict& verdict);

// Runs the command; its output, if any, goes to `out`.
[[nodiscard]] std::expected<void, toolkit::ToolError> run_corpus(const CorpusArguments& arguments, std::FILE* out);

}  // namespace oxu::corpus
