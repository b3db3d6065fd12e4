#include "run_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "oxu/exchange/result.hpp"

namespace oxu::compare {
namespace {

using toolkit::ToolError;

// Owns a stream and the line buffer of getline(3), which grows to fit lines
// of any length.
class LineFile {
 public:
  explicit LineFile(std::FILE* file) : file_(file) {}
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() {
    std::free(buffer_);
    std::fclose(file_);
  }

  // The next line without its newline; nullopt at the end of the file or on
  // a read error, which `failed` tells apart.
  std::optional<std::string_view> next() {
    errno = 0;
    const ssize_t length = ::getline(&buffer_, &capacity_, file_);
    if (length < 0) return std::nullopt;
    std::string_view line(buffer_, static_cast<std::size_t>(length));
    if (line.ends_with('\n')) line.remove_suffix(1);
    return line;
  }
  [[nodiscard]] bool failed() const { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace

ToolError RunReader::line_error(std::string_view what) const {
  return toolkit::message_error(fmt::format("{} is not oxu-tests output: line {}: {}", run_.name, line_number_, what));
}

std::expected<void, ToolError> RunReader::add_line(std::string_view line) {
  ++line_number_;
  const bool before_header = !current_snapshot_;
  if (before_header && line.empty()) return {};
  if (before_header && !line.starts_with("snapshot=")) return std::unexpected(line_error("expected a header line"));
  auto parsed = parse_run_line(line);
  if (!parsed) return std::unexpected(line_error(parsed.error()));
  const bool header = std::holds_alternative<HeaderLine>(*parsed);
  if (before_header && !header) return std::unexpected(line_error("expected a header line"));
  std::expected<void, std::string> added;
  if (header) added = add_header(std::get<HeaderLine>(std::move(*parsed)));
  if (auto* metrics = std::get_if<MetricsLine>(&*parsed)) added = add_metrics(std::move(*metrics));
  if (!added) return std::unexpected(line_error(added.error()));
  return {};
}

std::expected<void, std::string> RunReader::add_header(HeaderLine header) {
  const auto [known, inserted] = run_.tiles.try_emplace(header.snapshot, header.tiles);
  if (!inserted && known->second != header.tiles) {
    return std::unexpected(fmt::format("snapshot {} has tiles={} here but tiles={} in an earlier header",
                                       header.snapshot, header.tiles, known->second));
  }
  (header.repeat_aware ? any_repeat_aware_ : any_first_iteration_only_) = true;
  current_snapshot_ = std::move(header.snapshot);
  return {};
}

std::expected<void, std::string> RunReader::add_metrics(MetricsLine metrics) {
  std::string snapshot = metrics.snapshot ? std::move(*metrics.snapshot) : *current_snapshot_;
  if (!run_.tiles.contains(snapshot)) {
    return std::unexpected(fmt::format("snapshot {} has no header line before it", snapshot));
  }
  PhaseKey key{.snapshot = std::move(snapshot), .phase = metrics.phase};
  if (run_.phases.contains(key)) {
    return std::unexpected(fmt::format("phase {} of snapshot {} appears twice", key.phase, key.snapshot));
  }
  run_.phases.emplace(std::move(key), metrics.metrics);
  return {};
}

std::expected<RunFile, ToolError> RunReader::finish() && {
  ++line_number_;
  if (!current_snapshot_) return std::unexpected(line_error("end of file before a header line"));
  if (run_.phases.empty()) return std::unexpected(line_error("end of file before any metrics line"));
  run_.repeat_aware = !any_first_iteration_only_ ? RepeatAware::True
                      : !any_repeat_aware_       ? RepeatAware::False
                                                 : RepeatAware::Mixed;
  return std::move(run_);
}

std::expected<RunFile, ToolError> read_run_text(std::string name, std::string_view text) {
  RunReader reader(std::move(name));
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    OXU_TRY(reader.add_line(text.substr(0, newline)));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  return std::move(reader).finish();
}

std::expected<RunFile, ToolError> read_run_file(const std::string& path) {
  std::FILE* const file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(ToolError{fmt::format("open {}", path), {toolkit::os_error_text(errno)}});
  LineFile lines(file);
  RunReader reader(path);
  while (const std::optional<std::string_view> line = lines.next()) OXU_TRY(reader.add_line(*line));
  if (lines.failed()) {
    return std::unexpected(ToolError{fmt::format("read {}", path), {toolkit::os_error_text(errno != 0 ? errno : EIO)}});
  }
  return std::move(reader).finish();
}

}  // namespace oxu::compare
