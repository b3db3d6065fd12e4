#pragma once
// Command line of oxu-trace.
//
//   oxu-trace [OPTIONS] <--output <OUTPUT>|--explain> <SNAPSHOT>
//
// The snapshot, the phase selection and --first-iteration-only mean what
// they mean to oxu-tests; --output names the file to write ("-" for
// standard output) and --format chooses what to write, by default from the
// file's extension. --explain draws nothing: it writes each phase's
// critical chain as key=value lines, to --output's file when one is given,
// else to standard output (--format has no meaning there). --order draws
// (or explains) the schedules of an order file, as oxu-explore wrote it,
// instead of the scheduler's.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oxu/toolkit/arg_parser.hpp"
#include "oxu/toolkit/error_report.hpp"

namespace oxu::trace {

enum class TraceFormat { Perfetto, Html };

struct TraceArguments {
  std::filesystem::path snapshot{};
  std::vector<std::uint32_t> phases{};  // command-line order; empty means every phase
  bool first_iteration_only = false;
  bool explain = false;                 // write the explanation instead of a drawing
  std::string output{};                 // "-" for standard output; may be empty with explain
  std::optional<TraceFormat> format{};  // absent: from the output's extension
  std::optional<std::string> order{};   // an order file: draw its schedules instead of the scheduler's
};

[[nodiscard]] std::expected<TraceArguments, toolkit::CliExit> parse_trace_arguments(
    std::span<const std::string_view> args);

// The format to write: --format when given, else ".json" (Trace Event JSON)
// or ".html" / ".htm" (the page) by the output's extension.
[[nodiscard]] std::expected<TraceFormat, toolkit::ToolError> output_format(const TraceArguments& arguments);

}  // namespace oxu::trace
