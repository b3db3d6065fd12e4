#pragma once
// oxu-trace's run: the snapshot taken in as oxu-tests takes it, each
// selected phase scheduled once and checked by the invariant checker, and
// the timeline of every phase written to the output in the chosen format
// (or its explanation, with --explain). With --order the phases are those
// toolkit::select_orders picks from the order file, each placed in its
// recorded order and checked to end at its recorded horizon. A phase that
// fails to schedule or fails the checker is an error and is never drawn;
// the output is opened only once every phase is ready.

#include <cstdio>
#include <expected>

#include "oxu/toolkit/error_report.hpp"
#include "trace_cli.hpp"
#include "trace_document.hpp"

namespace oxu::trace {

// Schedules, checks and lays out the selected phases.
[[nodiscard]] std::expected<TraceDocument, toolkit::ToolError> trace_document(const TraceArguments& arguments);

// Runs the whole command; `standard_output` receives the document for "-".
[[nodiscard]] std::expected<void, toolkit::ToolError> run_trace(const TraceArguments& arguments,
                                                               std::FILE* standard_output);

}  // namespace oxu::trace
