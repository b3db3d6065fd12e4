/*
 * Reads the files a corpus run leaves in its directory: GNU parallel's tab-separated job logs,
 * keyed by job number, plus the fingerprint records split into fields, the endings files as host
 * sets, and the shard count that picks a job's log. An optional file that cannot be read comes
 * back as none or empty. Only a failure to list the directory or to open a listed job log is
 * reported as an error.
 */
#include "run_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

namespace oxu::corpus {
namespace {

// A line needs at least the first eight columns, so the Command column may be missing.
constexpr std::size_t kJobLogColumns = 8;
constexpr std::size_t kSeqColumn = 0;
constexpr std::size_t kHostColumn = 1;
constexpr std::size_t kExitColumn = 6;
constexpr std::size_t kSignalColumn = 7;
constexpr std::string_view kJobLog = "joblog";
constexpr std::string_view kShardJobLogPrefix = "joblog.shard-";

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "joblog.shard-" alone, or followed by anything but digits, is no job log.
bool job_log_file(std::string_view name) {
  return name == kJobLog ||
         (name.starts_with(kShardJobLogPrefix) && all_digits(name.substr(kShardJobLogPrefix.size())));
}

// The lines of a text, each without its line feed; a last line without one
// counts too.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Always at least one field: an empty text gives one empty field, and adjacent separators give an
// empty field between them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t end = text.find(separator);
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return fields;
    text.remove_prefix(end + 1);
  }
}

toolkit::ToolError open_error(const std::filesystem::path& path, int error) {
  return toolkit::ToolError{fmt::format("open {}", path.string()), {toolkit::os_error_text(error)}};
}

// The decimal value of a number's leading digits (0 when there are none).
std::uint64_t leading_number(std::string_view text) {
  // Stops at the first non-digit, so "12ab" gives 12 and "ab" gives 0; a longer number wraps
  // modulo 2^64.
  constexpr std::uint64_t kBase = 10;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * kBase + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

JobLog parse_job_log(std::string_view text) {
  JobLog log;
  const std::vector<std::string_view> lines = lines_of(text);
  // The first line is the header and is skipped unread, whatever it holds; insert_or_assign lets a
  // later line of a job number replace an earlier one.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> columns = split(lines[i], '\t');
    if (columns.size() < kJobLogColumns) continue;
    log.insert_or_assign(std::string(columns[kSeqColumn]), LoggedJob{.status = std::string(columns[kExitColumn]),
                                                                     .signal = std::string(columns[kSignalColumn]),
                                                                     .host = std::string(columns[kHostColumn])});
  }
  return log;
}

std::expected<JobLogs, toolkit::ToolError> read_job_logs(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::directory_iterator listing(dir, error);
  if (error) return std::unexpected(open_error(dir, error.value()));
  JobLogs logs;
  for (const auto& entry : listing) {
    const std::string name = entry.path().filename().string();
    if (!job_log_file(name)) continue;
    // errno is cleared so that a failed open with no system error behind it is reported as EIO.
    errno = 0;
    std::ifstream file(entry.path(), std::ios::binary);
    if (!file) return std::unexpected(open_error(entry.path(), errno != 0 ? errno : EIO));
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    logs.emplace(name, parse_job_log(text));
  }
  return logs;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return text;
}

std::optional<std::string> first_line(const std::filesystem::path& path) {
  const std::optional<std::string> text = read_text(path);
  // An empty file gives none, but a file holding only a line feed gives an empty line.
  if (!text || text->empty()) return std::nullopt;
  return text->substr(0, text->find('\n'));
}

std::vector<std::string> record_fields(std::string_view line) {
  std::vector<std::string> fields;
  if (line.empty()) return fields;
  for (const std::string_view field : split(line, ' ')) fields.emplace_back(field);
  while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

std::set<std::string, std::less<>> read_endings(const std::filesystem::path& path) {
  std::set<std::string, std::less<>> hosts;
  const std::optional<std::string> text = read_text(path);
  if (!text) return hosts;
  // Duplicate hosts collapse, and an empty line between hosts adds the host "".
  for (const std::string_view line : lines_of(*text)) hosts.emplace(line);
  return hosts;
}

std::optional<std::string> job_number(const std::filesystem::path& run) {
  std::optional<std::string> seq = first_line(run / "seq");
  std::error_code error;
  if (!seq || !std::filesystem::is_regular_file(run / "stdout", error)) return std::nullopt;
  return seq;
}

std::string job_log_name(std::string_view number, std::optional<std::uint64_t> shards) {
  // No shards, or 0, means the one "joblog", which also keeps the modulo off zero. Otherwise
  // "000007" with 3 shards is 7 % 3 = 1, "joblog.shard-1"; a number without leading digits goes to
  // shard 0.
  if (!shards || *shards == 0) return std::string(kJobLog);
  return fmt::format("{}{}", kShardJobLogPrefix, leading_number(number) % *shards);
}

std::optional<std::uint64_t> read_shards(const std::filesystem::path& dir) {
  const std::optional<std::string> line = first_line(dir / "shards");
  if (!line) return std::nullopt;
  // Only the leading digits count; a line without any gives 0, which job_log_name treats as not
  // sharded.
  return leading_number(*line);
}

}  // namespace oxu::corpus
