/*
 * Carries out each oxu-corpus command once its arguments are parsed: run_corpus picks the helper
 * by the variant's alternative. merge writes the text of merge_run to DIR/metrics.txt. verdict and
 * readings judge a job from its fingerprint record and endings through read_job, then turn that
 * reading into a word with verdict_word. summary passes the merged file, the shards without a job
 * log and the dropped-hosts lines to summarise. The commands that print build their whole output
 * in memory and write it to `out` in one call, so a failed read leaves `out` untouched.
 */
#include "corpus_entry.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "corpus_merge.hpp"
#include "corpus_summary.hpp"
#include "os_cause.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/write_file.hpp"
#include "run_files.hpp"

namespace oxu::corpus {
namespace {

std::expected<void, toolkit::ToolError> merge(const MergeArguments& arguments) {
  const std::filesystem::path dir = arguments.dir;
  // A merge error is returned as is and write_file is never called, so an existing metrics.txt is
  // left as it was when the plan or a job log cannot be read.
  auto text = merge_run(dir);
  if (!text) return std::unexpected(std::move(text).error());
  return toolkit::write_file((dir / "metrics.txt").string(), *text);
}

// How the run in DIR reads planned job NUMBER, which `log` holds or not.
std::string job_reading(const std::filesystem::path& dir, const JobLog& log, const std::string& number,
                        std::string& seq) {
  // seq is set before any return, so the caller can print it even for an unfinished job; a run
  // without a seq file gives an empty seq, which the caller prints as "-".
  seq = job_number(dir / "runs" / number).value_or("");
  const auto job = log.find(seq);
  // A missing run and a seq that the job log lacks both read as unfinished, e.g. planned job
  // 000001 in the tests, whose seq 2 has no log line.
  if (seq.empty() || job == log.end()) return "unfinished";
  // A missing fingerprint file gives an empty line, and read_job gets whatever record_fields makes
  // of it.
  const std::vector<std::string> record = record_fields(first_line(dir / "fingerprints" / number).value_or(""));
  return verdict_word(read_job(job->second, record, read_endings(dir / "endings" / number)));
}

std::expected<void, toolkit::ToolError> readings(const ReadingsArguments& arguments, std::FILE* out) {
  const std::filesystem::path dir = arguments.dir;
  JobLog log;
  // errno is cleared first so the error below names the cause of this read, not one left by an
  // earlier call; it falls back to EIO when the read sets none.
  errno = 0;
  // A job log that does not exist, or whose existence cannot be checked, leaves `log` empty so
  // every row reads unfinished; only a log that exists but cannot be read is an error.
  if (std::error_code error; std::filesystem::exists(dir / arguments.job_log, error)) {
    const std::optional<std::string> text = read_text(dir / arguments.job_log);
    if (!text) {
      return std::unexpected(toolkit::ToolError{fmt::format("open {}", (dir / arguments.job_log).string()),
                                                {toolkit::os_error_text(errno != 0 ? errno : EIO)}});
    }
    log = parse_job_log(*text);
  }
  errno = 0;
  // The scope path is used as given, not joined to DIR.
  const std::optional<std::string> scope = read_text(arguments.scope);
  if (!scope) {
    return std::unexpected(toolkit::ToolError{fmt::format("open {}", arguments.scope),
                                              {toolkit::os_error_text(errno != 0 ? errno : ENOENT)}});
  }
  std::string text;
  std::string_view rows = *scope;
  // A last row without a line feed is still read; the npos case consumes the rest, so the loop
  // ends.
  while (!rows.empty()) {
    const std::size_t end = rows.find('\n');
    const std::string_view row = rows.substr(0, end);
    rows.remove_prefix(end == std::string_view::npos ? rows.size() : end + 1);
    // The plan number is the row's first tab-separated field, e.g. 000002 from
    // "000002\tk/c\t/c\tc"; a row without a tab is all number.
    const std::string number(row.substr(0, row.find('\t')));
    std::string seq;
    const std::string reading = job_reading(dir, log, number, seq);
    fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\n", number, seq.empty() ? "-" : seq, reading);
  }
  toolkit::Output output(out);
  return output.write_all(text);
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

// The lines of every dropped-hosts log of DIR ("dropped-hosts",
// "dropped-hosts.shard-ID"), file by file in name order.
std::vector<std::string> dropped_hosts(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> logs;
  std::error_code error;
  // A directory that cannot be opened or read ends the scan with what was found so far, and the
  // summary then shows fewer dropped hosts rather than failing.
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().starts_with("dropped-hosts")) logs.push_back(entry->path());
  }
  // Sorting full paths from one directory orders the logs by file name, so "dropped-hosts" comes
  // before "dropped-hosts.shard-0".
  std::ranges::sort(logs);
  std::vector<std::string> lines;
  for (const std::filesystem::path& log : logs) {
    std::string_view text;
    const std::optional<std::string> content = read_text(log);
    // A log that cannot be read adds no lines.
    if (content) text = *content;
    // A trailing line feed adds no empty line, but empty lines inside a log are kept.
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      lines.emplace_back(text.substr(0, end));
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }
  return lines;
}

// The shards of a run in shards that never ran: those without a job log.
std::vector<std::string> shards_never_ran(const std::filesystem::path& dir) {
  std::vector<std::string> never_ran;
  // Without a shard count the loop never runs and no shard is listed.
  const std::optional<std::uint64_t> shards = read_shards(dir);
  for (std::uint64_t id = 0; shards && id < *shards; ++id) {
    std::error_code error;
    // A shard counts as never run when its job log is missing or not a regular file; the check's
    // error is ignored, so a path that cannot be examined also counts.
    if (!std::filesystem::is_regular_file(dir / job_log_name(std::to_string(id), shards), error)) {
      never_ran.push_back(std::to_string(id));
    }
  }
  return never_ran;
}

std::expected<void, toolkit::ToolError> summary(const SummaryArguments& arguments, std::FILE* out) {
  const std::filesystem::path dir = arguments.dir;
  // Built as text from arguments.dir, so the open error names the path as the user gave it.
  const std::string metrics = fmt::format("{}/metrics.txt", arguments.dir);
  errno = 0;
  const std::optional<std::string> text = read_text(metrics);
  if (!text) {
    return std::unexpected(
        toolkit::ToolError{fmt::format("open {}", metrics), {toolkit::os_error_text(errno != 0 ? errno : ENOENT)}});
  }
  const Summary result = summarise(read_merged_file(*text), {.metrics = metrics,
                                                             .shown = arguments.dir,
                                                             .next = arguments.next,
                                                             .never_ran = shards_never_ran(dir),
                                                             .kept = arguments.kept,
                                                             .dropped = dropped_hosts(dir)});
  toolkit::Output output(out);
  // The summary text is written even when it reports a failure, and the failure is returned only
  // afterwards, so the reader sees the summary before the error.
  if (auto written = output.write_all(result.text); !written) return written;
  if (result.failure) return std::unexpected(toolkit::message_error(*result.failure));
  return {};
}

}  // namespace

std::string verdict_word(const JobVerdict& verdict) {
  switch (verdict.reading) {
    case Reading::Interrupted:
      return "unfinished";
    // Only an exit status and a signal that are both "0" read as ok; e.g. "1" and "0" give "failed
    // 1 0".
    case Reading::Verdict:
      if (verdict.exit_status == "0" && verdict.signal == "0") return "ok 0 0";
      return fmt::format("failed {} {}", verdict.exit_status, verdict.signal);
    // These four readings, and any other value of Reading, leave the switch and become
    // could-not-run.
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
  if (const auto* summary_arguments = std::get_if<SummaryArguments>(&arguments)) {
    return summary(*summary_arguments, out);
  }
  if (const auto* readings_arguments = std::get_if<ReadingsArguments>(&arguments)) {
    return readings(*readings_arguments, out);
  }
  if (const auto* cause_arguments = std::get_if<OsCauseArguments>(&arguments)) {
    toolkit::Output output(out);
    return output.write_all(os_cause(cause_arguments->operation, cause_arguments->path));
  }
  // Verdict is read last with std::get, since it is the one alternative left after the four checks
  // above.
  return verdict(std::get<VerdictArguments>(arguments), out);
}

}  // namespace oxu::corpus
