/*
 * Declares oxu-trace's options for the shared toolkit parser and turns the matched values into
 * TraceArguments; output_format then settles what to write. The declarations mark --output as
 * required unless --explain is given, and --format as conflicting with --explain.
 */
#include "trace_cli.hpp"

#include <array>

#include "oxu/toolkit/common_args.hpp"

#include <fmt/format.h>

#include "oxu/exchange/result.hpp"

namespace oxu::trace {
namespace {

using toolkit::ArgKind;
using toolkit::ArgDeclaration;
using toolkit::ValueType;

// The values --format offers as choices; parse_trace_arguments maps html to Html and any other
// value to Perfetto.
constexpr std::array<std::string_view, 2> kFormats{"perfetto", "html"};

constexpr std::array kArgs{
    toolkit::kSnapshotArg,
    ArgDeclaration{.id = "phases",
            .long_name = "phase",
            .value_name = "PHASES",
            .help = "Draw only these physical exchange phase IDs (repeatable: --phase 3 --phase 7)",
            .kind = ArgKind::RepeatedValue,
            .value_type = ValueType::PhaseId},
    toolkit::kFirstIterationOnlyArg,
    ArgDeclaration{.id = "output",
            .long_name = "output",
            .short_name = 'o',
            .value_name = "OUTPUT",
            .help = "File to write (the explanation, with --explain), or - for standard output",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Path,
            .required = true,
            .required_unless = "explain"},
    ArgDeclaration{.id = "explain",
            .long_name = "explain",
            .help = "Print each phase's critical chain and where its cycles went instead of drawing it (into "
                    "--output's file when given)",
            .kind = ArgKind::Flag},
    ArgDeclaration{.id = "format",
            .long_name = "format",
            .value_name = "FORMAT",
            .help = "Trace Event JSON for Perfetto, or a self-contained web page; by default from the "
                    "output's extension (.json, .html); not with --explain, whose lines have one form",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Choice,
            .choices = kFormats,
            .conflicts_with = "explain"},
    ArgDeclaration{.id = "order",
            .long_name = "order",
            .value_name = "FILE",
            .help = "Draw the schedules of an order file written by oxu-explore instead of the scheduler's",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Path},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

constexpr toolkit::CommandDeclaration kCommand{
    .name = "oxu-trace",
    .version = OXU_VERSION,
    .about = "Draw the exchange schedule of snapshot phases as a timeline, for Perfetto or as a web page",
    .args = kArgs,
};

}  // namespace

std::expected<TraceArguments, toolkit::CliExit> parse_trace_arguments(std::span<const std::string_view> args) {
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kCommand, args));
  TraceArguments arguments;
  OXU_TRY_ASSIGN(arguments.snapshot, matches.text("snapshot"));
  arguments.phases = matches.phase_ids("phases");
  arguments.first_iteration_only = matches.flag("first_iteration_only");
  arguments.explain = matches.flag("explain");
  // Empty when --explain is given without --output; run_trace then writes to standard output.
  arguments.output = matches.optional_text("output").value_or("");
  arguments.order = matches.optional_text("order");
  if (const std::optional<std::string> format = matches.optional_text("format")) {
    // Left absent when --format is not given, so output_format falls back to the extension.
    arguments.format = *format == "html" ? TraceFormat::Html : TraceFormat::Perfetto;
  }
  return arguments;
}

std::expected<TraceFormat, toolkit::ToolError> output_format(const TraceArguments& arguments) {
  if (arguments.format) return *arguments.format;
  // Only the last extension counts, and the match is case-sensitive. For example, trace.tar.json
  // gives Perfetto. trace.HTML, and - (which has no extension), both reach the error below, so
  // writing a drawing to standard output needs --format.
  const std::string extension = std::filesystem::path(arguments.output).extension().string();
  if (extension == ".json") return TraceFormat::Perfetto;
  if (extension == ".html" || extension == ".htm") return TraceFormat::Html;
  return std::unexpected(toolkit::message_error(fmt::format(
      "cannot tell the format of {} from its name: give --format perfetto or --format html", arguments.output)));
}

}  // namespace oxu::trace
