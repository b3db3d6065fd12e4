/*
 * Builds the TraceDocument and writes it. trace_document reads the order file when one is given,
 * loads the snapshot, and picks the phases and the tile topology. It then lays out each phase
 * through lay_out_phase, either as the scheduler places it or by replaying an order record.
 * lay_out_phase explains the schedule, validates it and, for a replay, checks its horizon before
 * build_timeline runs. run_trace settles the output form and destination first, then renders the
 * explanation lines or a drawing.
 */
#include "trace_entry.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/order_file.hpp"
#include "oxu/toolkit/order_selection.hpp"
#include "oxu/toolkit/snapshot_guard.hpp"
#include "oxu/toolkit/write_file.hpp"
#include "oxu/codegen/invariant_checker.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/exchange/topology.hpp"
#include "chain_text.hpp"
#include "page_writer.hpp"
#include "oxu/toolkit/snapshot_input.hpp"
#include "trace_event_writer.hpp"

namespace oxu::trace {
namespace {

using toolkit::ToolError;
using toolkit::message_error;

// The phase scheduled as the scheduler schedules it, or, with `replay`, in
// the order of an order file's record.
std::expected<PhaseTimeline, ToolError> lay_out_phase(std::uint16_t tile_count,
                                                       const codegen::ExchangeScheduleProblem& problem,
                                                       const exchange::Topology& topology, const TraceArguments& arguments,
                                                       const toolkit::OrderReplay* replay) {
  // A fault of a replayed order names the file and the record.
  const auto fault = [&](const std::string& what) {
    // Replay faults go through record_error with the order file path and the record; the scheduler
    // path gets a bare message.
    return std::unexpected(replay != nullptr ? toolkit::record_error(*arguments.order, *replay, what)
                                             : message_error(what));
  };
  const auto explained = replay != nullptr ? codegen::explain_exchange_order(tile_count, problem, replay->record->order,
                                                                             replay->record->validation)
                                           : codegen::explain_exchange_problem(tile_count, problem);
  if (!explained) return fault(explained.error().message());
  // build_timeline expects a phase that has passed the invariant checker, so the schedule is
  // validated here first.
  if (auto valid = codegen::validate_exchange_schedule(tile_count, problem, explained->scheduled); !valid) {
    return fault(valid.error().message());
  }
  if (replay != nullptr) {
    // Only replays go through check_replayed_horizon, against the scheduled horizon.
    OXU_TRY(toolkit::check_replayed_horizon(*arguments.order, *replay, explained->scheduled.horizon_cycles));
  }
  // topology.tiles supplies each logical tile's physical id.
  return build_timeline(problem, explained->scheduled, explained->placements, explained->bound, topology.tiles);
}

}  // namespace

std::expected<TraceDocument, ToolError> trace_document(const TraceArguments& arguments) {
  std::vector<toolkit::OrderRecord> records;
  if (arguments.order) {
    // The order file is read before the snapshot is loaded, so its failures come first.
    OXU_TRY_ASSIGN(records, toolkit::read_order_file(*arguments.order));
  }
  OXU_TRY_ASSIGN(const codegen::ExchangeScheduleSnapshot snapshot,
                 toolkit::load_valid_snapshot(arguments.snapshot, arguments.first_iteration_only));
  OXU_TRY_ASSIGN(const toolkit::SelectedPhases selected, toolkit::select_phases(snapshot, arguments.phases));
  // m72_prefix can fail; its message becomes a plain tool error.
  const auto topology = exchange::Topology::m72_prefix(snapshot.tile_count);
  if (!topology) return std::unexpected(message_error(topology.error().message()));

  TraceDocument document{.snapshot = arguments.snapshot.native(), .repeat_aware = !arguments.first_iteration_only};
  if (!arguments.order) {
    for (const codegen::ExchangeScheduleProblem& problem : selected) {
      OXU_TRY_ASSIGN(PhaseTimeline timeline, lay_out_phase(snapshot.tile_count, problem, *topology, arguments, nullptr));
      document.phases.push_back(std::move(timeline));
    }
    return document;
  }
  // Every record is checked against the snapshot before anything is placed.
  OXU_TRY_ASSIGN(const std::vector<toolkit::OrderReplay> replays,
                 toolkit::select_orders(*arguments.order, records, selected,
                                        toolkit::OrderRun{.tile_count = snapshot.tile_count,
                                                          .repeat_aware = !arguments.first_iteration_only,
                                                          .phases_chosen = !arguments.phases.empty()}));
  // Each replay carries its own problem, so phases follow select_orders' order rather than
  // `selected`'s.
  for (const toolkit::OrderReplay& replay : replays) {
    OXU_TRY_ASSIGN(PhaseTimeline timeline,
                   lay_out_phase(snapshot.tile_count, *replay.problem, *topology, arguments, &replay));
    document.phases.push_back(std::move(timeline));
  }
  return document;
}

std::expected<void, ToolError> run_trace(const TraceArguments& arguments, std::FILE* standard_output) {
  // The explanation goes to standard output unless --output names a file.
  const bool to_standard_output = arguments.output.empty() || arguments.output == "-";
  std::optional<TraceFormat> format;
  // The format is resolved before the snapshot is loaded, so an unrecognised output name fails
  // before any scheduling work. Under --explain, format stays empty and is never read.
  if (!arguments.explain) {
    OXU_TRY_ASSIGN(format, output_format(arguments));
  }
  // Only a real output file is checked against the snapshot path, before anything is computed or
  // written.
  if (!to_standard_output) OXU_TRY(toolkit::check_not_snapshot(arguments.snapshot, arguments.output));
  OXU_TRY_ASSIGN(const TraceDocument document, trace_document(arguments));
  std::string text;
  if (arguments.explain) {
    // The explanation is each phase's text concatenated in document order.
    for (const PhaseTimeline& timeline : document.phases) text += explanation_text(timeline);
  } else {
    text = format == TraceFormat::Html ? timeline_page(document, built_in_page_template()) : trace_event_json(document);
  }
  if (to_standard_output) return toolkit::Output(standard_output).write_all(text);
  return toolkit::write_file(arguments.output, text);
}

}  // namespace oxu::trace
