#pragma once
// A whole file of oxu-tests output: one run's standard output, a merged
// corpus file, or a mix of both.
//
// The first non-empty line must be a header or an outcome line (a merged
// file whose first snapshot failed starts with its outcome). An untagged
// metrics line belongs to the snapshot of the latest header, a tagged one to
// the snapshot it names, which must have had a header earlier in the file;
// either takes the warmup and iteration counts of that header. A snapshot
// may have several headers (runs of different phases) as long as they agree
// on its tile count; a phase may appear only once per snapshot, an outcome
// line once per snapshot. A file must hold a metrics line or an outcome line:
// one of outcome lines only (every snapshot failed) has no phases. Snapshot
// names are read as keys (snapshot_key.hpp).

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "oxu/toolkit/error_report.hpp"
#include "run_line.hpp"
#include "run_model.hpp"

namespace oxu::compare {

// Takes the lines of one file in order.
class RunReader {
 public:
  explicit RunReader(std::string name) { run_.name = std::move(name); }

  // The next line, without its newline.
  [[nodiscard]] std::expected<void, toolkit::ToolError> add_line(std::string_view line);

  // The file's contents once every line has been added.
  [[nodiscard]] std::expected<RunFile, toolkit::ToolError> finish() &&;

 private:
  [[nodiscard]] std::expected<void, std::string> add_header(HeaderLine header);
  [[nodiscard]] std::expected<void, std::string> add_metrics(MetricsLine metrics);
  [[nodiscard]] std::expected<void, std::string> add_outcome(OutcomeLine outcome);
  [[nodiscard]] toolkit::ToolError line_error(std::string_view what) const;

  RunFile run_;
  std::size_t line_number_ = 0;
  std::optional<std::string> current_snapshot_;  // of the latest header
  std::map<std::string, Timing> timings_;        // of each snapshot's latest header
  bool any_repeat_aware_ = false;
  bool any_first_iteration_only_ = false;
};

// Reads the text of a file already in memory, lines split at '\n'.
[[nodiscard]] std::expected<RunFile, toolkit::ToolError> read_run_text(std::string name, std::string_view text);

// Opens and reads the file at `path`; a directory (a corpus run) stands for
// the metrics.txt in it.
[[nodiscard]] std::expected<RunFile, toolkit::ToolError> read_run_file(const std::string& path);

}  // namespace oxu::compare
