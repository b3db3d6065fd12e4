#pragma once
// The merge of a corpus run into DIR/metrics.txt, the file that oxu-compare
// reads, from the plan (DIR/list), the job logs, the runs, the fingerprint
// records and the endings (run_files.hpp).
//
// For every planned snapshot, in plan order, an outcome line
// (oxu/toolkit/outcome_line.hpp) with the job's reading (job_verdict.hpp):
// ok or failed with the bench's exit status and signal, could-not-run, or
// unfinished (no run, no job log line, or interrupted). Its `error` holds
// the bench's report from its "Error:" line on, for a hang or a kill that
// is a verdict what happened ("timed out after N s"), for a snapshot that
// could not run "could not run on HOST: CAUSE", or for a hang or a kill
// that is no verdict what happened on HOST and that no other host was there
// to confirm it, or that HOST failed its check afterwards. Then, unless the
// job could not run, the header and metrics lines that its job printed,
// each tagged with the snapshot's key: the bench's, or oxu-explore's lines
// when the corpus runs the explorer.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "oxu/toolkit/error_report.hpp"

namespace oxu::corpus {

// Bytes of a bench report kept in an outcome line; a longer one is cut
// there and ends in "...".
inline constexpr std::size_t kMaxReportBytes = 4096;

// The bench's report in its standard error: from the first line that starts
// with "Error:" (or all of it), without trailing line feeds, cut at
// kMaxReportBytes.
[[nodiscard]] std::string bench_report(std::string_view errors);

// Why a job could not run: its own "replay-job:" line, else the first line
// on its standard error that is not blank (ssh's), trimmed, else
// "exit STATUS". Carriage returns are dropped first.
[[nodiscard]] std::string host_cause(std::string_view errors, std::string_view status);

// What happened to a bench that hung or was killed: the job's last
// "replay-job:" line.
[[nodiscard]] std::string ending_cause(std::string_view errors);

// The job's header and metrics lines, each tagged with `key`: the bench's
// header ("snapshot=... tiles=N phases=N warmup=N iterations=N
// repeatAware=B", whose snapshot the key replaces), its metrics lines
// ("phase=N transfers=... invariants=PASS") and the explorer's ("phase=N
// transfers=N productionHorizonCycles=... strategy=NAME").
void append_tagged_lines(std::string& out, std::string_view output, std::string_view key);

// The text of DIR/metrics.txt. Errors: "open DIR", "open DIR/list" or
// "open DIR/JOBLOG" with the system's cause.
[[nodiscard]] std::expected<std::string, toolkit::ToolError> merge_run(const std::filesystem::path& dir);

}  // namespace oxu::corpus
