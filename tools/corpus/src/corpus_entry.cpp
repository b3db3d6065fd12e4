#include "corpus_entry.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "corpus_merge.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/output_file.hpp"
#include "run_files.hpp"

namespace oxu::corpus {
namespace {

std::expected<void, toolkit::ToolError> merge(const MergeArguments& arguments) {
  const std::filesystem::path dir = arguments.dir;
  auto text = merge_run(dir);
  if (!text) return std::unexpected(std::move(text).error());
  return toolkit::write_file((dir / "metrics.txt").string(), *text);
}

std::expected<void, toolkit::ToolError> verdict(const VerdictArguments& arguments, std::FILE* out) {
  const std::filesystem::path dir = arguments.dir;
  const std::vector<std::string> record =
      record_fields(first_line(dir / "fingerprints" / arguments.number).value_or(""));
  const JobVerdict reading = read_job({.status = arguments.status, .signal = arguments.signal, .host = arguments.host},
                                      record, read_endings(dir / "endings" / arguments.number));
  toolkit::Output output(out);
  return output.write_all(fmt::format("{}\n", verdict_word(reading)));
}

}  // namespace

std::string verdict_word(const JobVerdict& verdict) {
  switch (verdict.reading) {
    case Reading::Interrupted:
      return "unfinished";
    case Reading::Verdict:
      if (verdict.exit_status == "0" && verdict.signal == "0") return "ok 0 0";
      return fmt::format("failed {} {}", verdict.exit_status, verdict.signal);
    case Reading::HostFailed:
    case Reading::Unconfirmed:
    case Reading::HostFailedCheck:
    case Reading::NoResults:
      break;
  }
  return "could-not-run";
}

std::expected<void, toolkit::ToolError> run_corpus(const CorpusArguments& arguments, std::FILE* out) {
  if (const auto* merge_arguments = std::get_if<MergeArguments>(&arguments)) return merge(*merge_arguments);
  return verdict(std::get<VerdictArguments>(arguments), out);
}

}  // namespace oxu::corpus
