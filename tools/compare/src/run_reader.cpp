/*
 * Turns oxu-tests output into a RunFile, one line at a time. read_run_text splits text already in
 * memory at '\n', and read_run_file streams a file, or a directory's metrics.txt, through
 * LineFile. Both pass each line to RunReader::add_line and end with finish. add_line parses the
 * line and hands it to add_header, add_metrics or add_outcome, which fill run_ and share
 * current_snapshot_, timings_ and the two repeat-aware flags; finish turns those flags into the
 * file's verdict.
 */
#include "run_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "oxu/exchange/result.hpp"
#include "snapshot_key.hpp"

namespace oxu::compare {
namespace {

using toolkit::ToolError;

// The merged output in a corpus run directory.
constexpr std::string_view kCorpusMetricsFile = "metrics.txt";

// Owns a stream and the line buffer of getline(3), which grows to fit lines
// of any length.
class LineFile {
 public:
  explicit LineFile(std::FILE* file) : file_(file) {}
  // Copying is deleted so the stream is closed and the buffer freed exactly once.
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() {
    std::free(buffer_);
    std::fclose(file_);
  }

  // The next line without its newline; nullopt at the end of the file or on
  // a read error, which `failed` tells apart.
  std::optional<std::string_view> next() {
    // Cleared first so that after a failed read errno reflects this call; read_run_file falls back
    // to EIO when it stays zero.
    errno = 0;
    // getline returns -1 both at end of file and on error, and allocates or enlarges buffer_
    // itself, updating capacity_.
    const ssize_t length = ::getline(&buffer_, &capacity_, file_);
    if (length < 0) return std::nullopt;
    // The view points into buffer_ and is valid only until the next call, which may overwrite or
    // reallocate it.
    std::string_view line(buffer_, static_cast<std::size_t>(length));
    // Only '\n' is stripped; a last line without one is returned whole.
    if (line.ends_with('\n')) line.remove_suffix(1);
    return line;
  }
  [[nodiscard]] bool failed() const { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  // A null buffer with zero capacity lets the first getline call allocate it.
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

// Takes `value` into the range of a count over the headers.
void widen(std::optional<CountRange>& range, std::int64_t value) {
  // The first header sets both ends; warmups 1, 0, 2 give {1,1}, then {0,1}, then {0,2}.
  if (!range) {
    range = CountRange{.min = value, .max = value};
    return;
  }
  range->min = std::min(range->min, value);
  range->max = std::max(range->max, value);
}

}  // namespace

ToolError RunReader::line_error(std::string_view what) const {
  return toolkit::message_error(fmt::format("{} is not oxu-tests output: line {}: {}", run_.name, line_number_, what));
}

std::expected<void, ToolError> RunReader::add_line(std::string_view line) {
  // Counted before any check, so every error names this line, counting from 1.
  ++line_number_;
  const bool before_header = !current_snapshot_;
  // Outcome lines also begin with "snapshot=", so they pass the next check before any header.
  if (before_header && line.empty()) return {};
  if (before_header && !line.starts_with("snapshot=")) return std::unexpected(line_error("expected a header line"));
  auto parsed = parse_run_line(line);
  if (!parsed) return std::unexpected(line_error(parsed.error()));
  // A default-constructed expected<void> holds success, so a SkippedLine, which matches no branch,
  // is accepted.
  std::expected<void, std::string> added;
  if (auto* header = std::get_if<HeaderLine>(&*parsed)) {
    added = add_header(std::move(*header));
  } else if (auto* outcome = std::get_if<OutcomeLine>(&*parsed)) {
    added = add_outcome(std::move(*outcome));
  } else if (before_header) {
    return std::unexpected(line_error("expected a header line"));
  } else if (auto* metrics = std::get_if<MetricsLine>(&*parsed)) {
    added = add_metrics(std::move(*metrics));
  }
  if (!added) return std::unexpected(line_error(added.error()));
  return {};
}

std::expected<void, std::string> RunReader::add_header(HeaderLine header) {
  std::string snapshot = snapshot_key(header.snapshot);
  // The first header's tile count is kept; a later header of the snapshot must repeat it.
  const auto [known, inserted] = run_.tiles.try_emplace(snapshot, header.tiles);
  if (!inserted && known->second != header.tiles) {
    return std::unexpected(fmt::format("snapshot {} has tiles={} here but tiles={} in an earlier header", snapshot,
                                       header.tiles, known->second));
  }
  (header.repeat_aware ? any_repeat_aware_ : any_first_iteration_only_) = true;
  run_.repeat_aware_snapshots.insert_or_assign(snapshot, header.repeat_aware);
  widen(run_.warmup, header.warmup);
  widen(run_.iterations, header.iterations);
  // Later metrics lines of this snapshot take this timing; phases already stored keep the copy
  // they took.
  timings_.insert_or_assign(snapshot, Timing{.warmup = header.warmup, .iterations = header.iterations});
  // Set only after the tile check passed, so a rejected header leaves the latest snapshot as it
  // was.
  current_snapshot_ = std::move(snapshot);
  return {};
}

std::expected<void, std::string> RunReader::add_metrics(MetricsLine metrics) {
  std::string snapshot = metrics.snapshot ? snapshot_key(*metrics.snapshot) : *current_snapshot_;
  // A tagged line may name any snapshot, which needs its own header earlier; the untagged case is
  // covered by add_line.
  const auto timing = timings_.find(snapshot);
  if (timing == timings_.end()) {
    return std::unexpected(fmt::format("snapshot {} has no header line before it", snapshot));
  }
  PhaseKey key{.snapshot = std::move(snapshot), .phase = metrics.phase};
  if (run_.phases.contains(key)) {
    return std::unexpected(fmt::format("phase {} of snapshot {} appears twice", key.phase, key.snapshot));
  }
  run_.phases.emplace(std::move(key), PhaseRun{.metrics = metrics.metrics, .timing = timing->second});
  return {};
}

std::expected<void, std::string> RunReader::add_outcome(OutcomeLine outcome) {
  std::string snapshot = snapshot_key(outcome.snapshot);
  // Keyed after normalisation, so two spellings of one path count as a duplicate.
  if (run_.outcomes.contains(snapshot)) {
    return std::unexpected(fmt::format("snapshot {} has a second outcome line", snapshot));
  }
  run_.outcomes.emplace(std::move(snapshot), std::move(outcome.outcome));
  return {};
}

std::expected<RunFile, ToolError> RunReader::finish() && {
  ++line_number_;
  if (!current_snapshot_ && run_.outcomes.empty()) {
    return std::unexpected(line_error("end of file before a header line"));
  }
  if (run_.phases.empty() && run_.outcomes.empty()) {
    return std::unexpected(line_error("end of file before any metrics line"));
  }
  // Unknown without headers; True if no header said false, False if none said true, otherwise
  // Mixed.
  run_.repeat_aware = !current_snapshot_           ? RepeatAware::Unknown
                      : !any_first_iteration_only_ ? RepeatAware::True
                      : !any_repeat_aware_         ? RepeatAware::False
                                                   : RepeatAware::Mixed;
  return std::move(run_);
}

std::expected<RunFile, ToolError> read_run_text(std::string name, std::string_view text) {
  RunReader reader(std::move(name));
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    OXU_TRY(reader.add_line(text.substr(0, newline)));
    // npos means the last line had no newline, so the rest of the text is consumed.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  return std::move(reader).finish();
}

std::expected<RunFile, ToolError> read_run_file(const std::string& given) {
  // An is_directory error is ignored, so the path is opened as given and any problem surfaces in
  // fopen.
  std::error_code ignored;
  const std::string path = std::filesystem::is_directory(given, ignored)
                               ? (std::filesystem::path(given) / kCorpusMetricsFile).string()
                               : given;
  std::FILE* const file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(ToolError{fmt::format("open {}", path), {toolkit::os_error_text(errno)}});
  LineFile lines(file);
  RunReader reader(path);
  while (const std::optional<std::string_view> line = lines.next()) OXU_TRY(reader.add_line(*line));
  // next gives nullopt both at end and on error; ferror separates them, e.g. a directory named
  // metrics.txt fails here with EISDIR.
  if (lines.failed()) {
    return std::unexpected(ToolError{fmt::format("read {}", path), {toolkit::os_error_text(errno != 0 ? errno : EIO)}});
  }
  return std::move(reader).finish();
}

}  // namespace oxu::compare
