/*
 * Builds the text of DIR/metrics.txt. merge_run walks the plan row by row and finds each run's job
 * in its shard's job log; read_job judges it with the fingerprint record and endings, and
 * judged_outcome turns that into an Outcome. Each row then gets an outcome line and, unless the
 * job could not run, the header and metrics lines from its stdout, retagged with the plan key by
 * append_tagged_lines. The line matchers check each accepted line's shape field by field.
 * bench_report, host_cause and ending_cause pick an error text out of a job's stderr.
 */
#include "corpus_merge.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "job_verdict.hpp"
#include "oxu/toolkit/outcome_line.hpp"
#include "run_files.hpp"

namespace oxu::corpus {
namespace {

// Written for a size, hash, exit status or signal that is not known.
constexpr std::string_view kUnknown = "-";
constexpr std::string_view kJobLine = "replay-job: ";
constexpr std::string_view kErrorLine = "Error:";
// The host that the job log gives for a job run on this machine; error texts say "this machine"
// instead.
constexpr std::string_view kThisMachineLogin = ":";
constexpr std::size_t kSha256Digits = 64;
// Field positions of the size and the SHA-256 within a fingerprint record.
constexpr std::size_t kRecordBytes = 0;
constexpr std::size_t kRecordSha256 = 2;

bool digit(char c) { return c >= '0' && c <= '9'; }

// An empty text is not a number, so "phase= transfers=" is rejected.
bool all_digits(std::string_view text) { return !text.empty() && std::ranges::all_of(text, digit); }

// The whitespace of a report's lines: space, tab, line feed, carriage
// return, form feed and vertical tab.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Drops every carriage return, not only those before a line feed, so "a\r\n" and "a\rb" both lose
// theirs.
std::string without_carriage_returns(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::ranges::copy_if(text, std::back_inserter(kept), [](char c) { return c != '\r'; });
  return kept;
}

// The lines of a text, without line feeds; an empty last line dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\n\nb\n" gives "a", "" and "b": inner empty lines stay, and an empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// What follows "NAME=" at the start of `text` up to the next space, when it
// is all digits; the rest after that space goes to `rest`.
bool number_field(std::string_view& text, std::string_view name) {
  // On success `text` is advanced past the number and its space, so calls chain field after field;
  // the number must be followed by a space, which is why the last header field is checked
  // separately.
  if (!text.starts_with(name)) return false;
  text.remove_prefix(name.size());
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos || !all_digits(text.substr(0, space))) return false;
  text.remove_prefix(space + 1);
  return true;
}

// "tiles=N phases=N warmup=N iterations=N repeatAware=true|false" and
// nothing more.
bool bench_header_tail(std::string_view text) {
  // Fields must come in this order, each followed by one space; e.g. "tiles=4 phases=2 warmup=1
  // iterations=3 repeatAware=maybe" passes every field check and fails only the last comparison.
  for (const std::string_view name : {"tiles=", "phases=", "warmup=", "iterations="}) {
    if (!number_field(text, name)) return false;
  }
  return text == "repeatAware=true" || text == "repeatAware=false";
}

// "phase=N transfers=" then the rest, which goes to `rest`.
bool phase_start(std::string_view line, std::string_view& rest) {
  constexpr std::string_view kPhase = "phase=";
  if (!line.starts_with(kPhase)) return false;
  line.remove_prefix(kPhase.size());
  // The phase must be digits followed by one space, so "phase=x transfers=3" is rejected.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || !all_digits(line.substr(0, space))) return false;
  line.remove_prefix(space + 1);
  constexpr std::string_view kTransfers = "transfers=";
  if (!line.starts_with(kTransfers)) return false;
  rest = line.substr(kTransfers.size());
  return true;
}

bool bench_metrics_line(std::string_view line) {
  constexpr std::string_view kPass = " invariants=PASS";
  std::string_view rest;
  // The PASS check includes its leading space, so "phase=0 transfers=12 cycles=40 invariants=PASS"
  // matches, while "invariants=FAIL" or a line ending in "xinvariants=PASS" does not.
  return phase_start(line, rest) && rest.ends_with(kPass);
}

bool explorer_line(std::string_view line) {
  std::string_view rest;
  if (!phase_start(line, rest)) return false;
  const std::size_t space = rest.find(' ');
  // Unlike in a bench line, the transfers count here must be digits followed by a space.
  if (space == std::string_view::npos || !all_digits(rest.substr(0, space))) return false;
  rest.remove_prefix(space + 1);
  constexpr std::string_view kHorizon = "productionHorizonCycles=";
  constexpr std::string_view kStrategy = " strategy=";
  if (!rest.starts_with(kHorizon)) return false;
  rest.remove_prefix(kHorizon.size());
  // The last " strategy=" counts and whatever lies between it and the horizon is not checked, so
  // "productionHorizonCycles=90 bestHorizonCycles=80 strategy=wave-order" matches.
  const std::size_t strategy = rest.rfind(kStrategy);
  if (strategy == std::string_view::npos) return false;
  const std::string_view name = rest.substr(strategy + kStrategy.size());
  // The name must be lower-case letters and hyphens only, so "strategy=Wave" is rejected.
  return !name.empty() && std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// The fingerprint record's size and SHA-256, when both are well formed.
std::pair<std::string, std::string> size_and_hash(const std::vector<std::string>& record) {
  // A record of fewer than three fields cannot hold a hash; size and hash are always dropped
  // together, even when only one of them is malformed.
  if (record.size() <= kRecordSha256) return {std::string(kUnknown), std::string(kUnknown)};
  const std::string& size = record[kRecordBytes];
  const std::string& hash = record[kRecordSha256];
  // Only lower-case hex counts, and exactly 64 digits.
  const bool hex = hash.size() == kSha256Digits &&
                   std::ranges::all_of(hash, [](char c) { return digit(c) || (c >= 'a' && c <= 'f'); });
  if (!all_digits(size) || !hex) return {std::string(kUnknown), std::string(kUnknown)};
  return {size, hash};
}

struct Outcome {
  // The defaults are what an unfinished job shows: no exit status, no signal and no error.
  std::string outcome = "unfinished";
  std::string exit_status = std::string(kUnknown);
  std::string signal = std::string(kUnknown);
  std::string error{};
};

// The outcome of a job that its job log holds.
Outcome judged_outcome(const LoggedJob& job, const JobVerdict& verdict, const std::filesystem::path& run) {
  const std::string host = job.host == kThisMachineLogin ? std::string("this machine") : job.host;
  // A missing stderr reads as empty, which leads to the cause helpers' fallback texts.
  const std::string errors = read_text(run / "stderr").value_or("");
  Outcome outcome;
  // The ending's cause is set first so that Unconfirmed and HostFailedCheck can build on it, and a
  // failed verdict keeps it instead of the bench report.
  if (verdict.ending) outcome.error = ending_cause(errors);
  switch (verdict.reading) {
    case Reading::Interrupted:
      // An interrupted job keeps the unfinished defaults.
      return outcome;
    case Reading::HostFailed:
      outcome.outcome = "could-not-run";
      // HostFailed replaces any ending cause with why the host could not run the job.
      outcome.error = fmt::format("could not run on {}: {}", host, host_cause(errors, job.status));
      return outcome;
    case Reading::Unconfirmed:
      outcome.outcome = "could-not-run";
      // Appends to the ending cause, e.g. "timed out after 2 s on this machine; no other host to
      // confirm it".
      outcome.error += fmt::format(" on {}; no other host to confirm it", host);
      return outcome;
    case Reading::HostFailedCheck:
      outcome.outcome = "could-not-run";
      outcome.error =
          fmt::format("could not run on {}: {}, and the host failed its check afterwards", host, outcome.error);
      return outcome;
    case Reading::NoResults:
      outcome.outcome = "could-not-run";
      outcome.error = fmt::format("could not run on {}: its results did not come back", host);
      return outcome;
    case Reading::Verdict:
      break;
  }
  outcome.exit_status = verdict.exit_status;
  outcome.signal = verdict.signal;
  // Exit status and signal are compared as text, so only the exact strings "0" count as ok.
  outcome.outcome = outcome.exit_status == "0" && outcome.signal == "0" ? "ok" : "failed";
  // A failure already explained by its ending keeps that cause; otherwise the bench's own report
  // is used.
  if (outcome.outcome == "failed" && outcome.error.empty()) outcome.error = bench_report(errors);
  return outcome;
}

}  // namespace

std::string bench_report(std::string_view errors) {
  std::string_view report = errors;
  if (!errors.starts_with(kErrorLine)) {
    // Only an "Error:" at the start of a line counts, and the first one wins; the search includes
    // the line feed, which substr(line + 1) then drops.
    const std::size_t line = errors.find(fmt::format("\n{}", kErrorLine));
    if (line != std::string_view::npos) report = errors.substr(line + 1);
  }
  while (report.ends_with('\n')) report.remove_suffix(1);
  // The cut is in bytes: a report of 4103 bytes keeps its first 4096 and gains "...", while one of
  // exactly 4096 is kept whole.
  if (report.size() > kMaxReportBytes) return fmt::format("{}...", report.substr(0, kMaxReportBytes));
  return std::string(report);
}

std::string host_cause(std::string_view errors, std::string_view status) {
  const std::string text = without_carriage_returns(errors);
  const std::vector<std::string_view> lines = lines_of(text);
  // A "replay-job:" line wins even over earlier non-blank lines such as ssh noise.
  for (const std::string_view line : lines) {
    if (line.starts_with(kJobLine)) return std::string(line.substr(kJobLine.size()));
  }
  for (std::string_view line : lines) {
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (!line.empty()) return std::string(line);
  }
  // Reached only when stderr is empty or all blank, giving e.g. "exit 255".
  return fmt::format("exit {}", status);
}

std::string ending_cause(std::string_view errors) {
  const std::string text = without_carriage_returns(errors);
  std::optional<std::string_view> cause;
  for (const std::string_view line : lines_of(text)) {
    // Each later "replay-job:" line overwrites the one before, so the last one is the cause.
    if (line.starts_with(kJobLine)) cause = line.substr(kJobLine.size());
  }
  return cause ? std::string(*cause) : std::string("the bench hung or was killed");
}

void append_tagged_lines(std::string& out, std::string_view output, std::string_view key) {
  constexpr std::string_view kSnapshot = "snapshot=";
  constexpr std::string_view kTiles = " tiles=";
  for (const std::string_view line : lines_of(output)) {
    if (line.starts_with(kSnapshot)) {
      // The last " tiles=" marks the header's tail, so the snapshot path itself may contain
      // spaces; the path is replaced by `key` and the tail's leading space is dropped.
      const std::size_t tail = line.rfind(kTiles);
      if (tail != std::string_view::npos && tail >= kSnapshot.size() && bench_header_tail(line.substr(tail + 1))) {
        fmt::format_to(std::back_inserter(out), "snapshot={} {}\n", key, line.substr(tail + 1));
      }
    } else if (bench_metrics_line(line) || explorer_line(line)) {
      fmt::format_to(std::back_inserter(out), "snapshot={} {}\n", key, line);
    }
  }
}

std::expected<std::string, toolkit::ToolError> merge_run(const std::filesystem::path& dir) {
  // A job log that cannot be read fails the whole merge before the plan is read.
  auto logs = read_job_logs(dir);
  if (!logs) return std::unexpected(std::move(logs).error());
  const std::optional<std::uint64_t> shards = read_shards(dir);
  errno = 0;
  const std::optional<std::string> plan = read_text(dir / "list");
  if (!plan) {
    return std::unexpected(toolkit::ToolError{fmt::format("open {}", (dir / "list").string()),
                                              {toolkit::os_error_text(errno != 0 ? errno : ENOENT)}});
  }
  std::string merged;
  for (const std::string_view row : lines_of(*plan)) {
    const std::size_t tab = row.find('\t');
    const std::string number(row.substr(0, tab));
    // The key is the row's second field, so "000000\tk/ok.json\t/c\tok.json" gives k/ok.json;
    // without a second tab the key runs to the row's end, and without any tab it is empty.
    const std::string_view key =
        tab == std::string_view::npos ? std::string_view{} : row.substr(tab + 1, row.find('\t', tab + 1) - tab - 1);
    const std::filesystem::path run = dir / "runs" / number;
    const std::optional<std::string> record_line = first_line(dir / "fingerprints" / number);
    const std::vector<std::string> record = record_fields(record_line.value_or(""));
    Outcome outcome;
    // The job counts only when the run has a seq and its shard's job log exists and has a line for
    // that seq; otherwise the row stays unfinished.
    if (const std::optional<std::string> seq = job_number(run)) {
      // Each shard has its own job log, in which the same seq can recur, so the seq is looked up
      // only in the log that job_log_name picks for this plan number.
      const auto log = logs->find(job_log_name(number, shards));
      if (log != logs->end()) {
        if (const auto job = log->second.find(*seq); job != log->second.end()) {
          const JobVerdict verdict = read_job(job->second, record, read_endings(dir / "endings" / number));
          outcome = judged_outcome(job->second, verdict, run);
        }
      }
    }
    std::pair<std::string, std::string> fingerprint{std::string(kUnknown), std::string(kUnknown)};
    // An unfinished job shows no size or hash even when its fingerprint record exists.
    if (outcome.outcome != "unfinished") fingerprint = size_and_hash(record);
    const std::string run_name = fmt::format("runs/{}", number);
    toolkit::append_outcome_line(merged, {.snapshot = key,
                                          .outcome = outcome.outcome,
                                          .run = run_name,
                                          .bytes = fingerprint.first,
                                          .sha256 = fingerprint.second,
                                          .exit_status = outcome.exit_status,
                                          .signal = outcome.signal,
                                          .error = outcome.error});
    // The header names the snapshot as the bench saw it (on a host, a
    // copy); the merged file names it by its key. A job that could not run
    // has no result, whatever it printed before it was stopped.
    if (outcome.outcome == "could-not-run") continue;
    // A missing stdout adds nothing.
    append_tagged_lines(merged, read_text(run / "stdout").value_or(""), key);
  }
  return merged;
}

}  // namespace oxu::corpus
