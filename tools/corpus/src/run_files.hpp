#pragma once
// The files of a corpus run's directory (DIR) as the merge and the verdict
// read them: GNU parallel's job logs, each job's number in its run folder,
// the fingerprint records and the endings (scripts/corpus/jobs.sh).
// A file that cannot be read is taken as absent, except the directory
// itself and a job log that is there.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "job_verdict.hpp"
#include "oxu/toolkit/error_report.hpp"

namespace oxu::corpus {

// A job log's jobs by their job number (the Seq column), the last line of
// a number standing. The header line is skipped, and so is a line of fewer
// than eight tab-separated columns.
using JobLog = std::map<std::string, LoggedJob, std::less<>>;

// Every job log of DIR ("joblog", "joblog.shard-N") by file name.
using JobLogs = std::map<std::string, JobLog, std::less<>>;

[[nodiscard]] JobLog parse_job_log(std::string_view text);

// Errors: "open DIR" or "open DIR/NAME" with the system's cause.
[[nodiscard]] std::expected<JobLogs, toolkit::ToolError> read_job_logs(const std::filesystem::path& dir);

// The whole file, or none when it cannot be read.
[[nodiscard]] std::optional<std::string> read_text(const std::filesystem::path& path);

// The file's first line without its line feed, or none when the file cannot
// be read or is empty.
[[nodiscard]] std::optional<std::string> first_line(const std::filesystem::path& path);

// The fields of a fingerprint record: split at each single space, empty
// fields at the end dropped.
[[nodiscard]] std::vector<std::string> record_fields(std::string_view line);

// The hosts listed in an endings file, one a line; none when there is no
// file.
[[nodiscard]] std::set<std::string, std::less<>> read_endings(const std::filesystem::path& path);

// The job number of a planned job's run (DIR/runs/NNNNNN/seq, which GNU
// parallel writes), or none when the job has not run: no number there, or
// no stdout beside it.
[[nodiscard]] std::optional<std::string> job_number(const std::filesystem::path& run);

// The job log that holds a planned job: "joblog", or with SHARDS shards
// (DIR/shards) "joblog.shard-ID", ID the plan number modulo SHARDS.
[[nodiscard]] std::string job_log_name(std::string_view number, std::optional<std::uint64_t> shards);

// DIR/shards, or none when the run is not sharded.
[[nodiscard]] std::optional<std::uint64_t> read_shards(const std::filesystem::path& dir);

}  // namespace oxu::corpus
