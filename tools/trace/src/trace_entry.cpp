#include "trace_entry.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/order_file.hpp"
#include "oxu/toolkit/output_file.hpp"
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

// The orders of an order file by phase.
using PhaseOrders = std::map<std::uint32_t, toolkit::OrderRecord>;

std::expected<PhaseTimeline, ToolError> lay_out_phase(std::uint16_t tile_count,
                                                       const codegen::ExchangeScheduleProblem& problem,
                                                       const exchange::Topology& topology, const TraceArguments& arguments,
                                                       const PhaseOrders* orders) {
  std::optional<std::expected<codegen::ExplainedExchangePhase, codegen::ExchangeLoweringError>> placed;
  if (orders != nullptr) {
    const auto found = orders->find(problem.phase);
    if (found == orders->end()) {
      return std::unexpected(message_error(fmt::format("{} has no order for phase {}", *arguments.order, problem.phase)));
    }
    const toolkit::OrderRecord& record = found->second;
    if (const auto fits = toolkit::check_order_fits(record, tile_count, !arguments.first_iteration_only,
                                                    problem.transfers.size());
        !fits) {
      return std::unexpected(
          message_error(fmt::format("{} (phase {}): {}", *arguments.order, problem.phase, fits.error())));
    }
    placed.emplace(codegen::explain_exchange_order(tile_count, problem, record.order, record.validation));
  } else {
    placed.emplace(codegen::explain_exchange_problem(tile_count, problem));
  }
  const auto& explained = *placed;
  if (!explained) return std::unexpected(message_error(explained.error().message()));
  if (auto valid = codegen::validate_exchange_schedule(tile_count, problem, explained->scheduled); !valid) {
    return std::unexpected(message_error(valid.error().message()));
  }
  return build_timeline(problem, explained->scheduled, explained->placements, explained->bound, topology.tiles);
}

}  // namespace

std::expected<TraceDocument, ToolError> trace_document(const TraceArguments& arguments) {
  OXU_TRY_ASSIGN(const codegen::ExchangeScheduleSnapshot snapshot,
                 toolkit::load_valid_snapshot(arguments.snapshot, arguments.first_iteration_only));
  OXU_TRY_ASSIGN(const toolkit::SelectedPhases selected, toolkit::select_phases(snapshot, arguments.phases));
  const auto topology = exchange::Topology::m72_prefix(snapshot.tile_count);
  if (!topology) return std::unexpected(message_error(topology.error().message()));

  std::optional<PhaseOrders> orders;
  if (arguments.order) {
    OXU_TRY_ASSIGN(std::vector<toolkit::OrderRecord> records, toolkit::read_order_file(*arguments.order));
    orders.emplace();
    for (toolkit::OrderRecord& record : records) orders->insert_or_assign(record.phase, std::move(record));
  }

  TraceDocument document{.snapshot = arguments.snapshot.native(), .repeat_aware = !arguments.first_iteration_only};
  for (const codegen::ExchangeScheduleProblem& problem : selected) {
    OXU_TRY_ASSIGN(PhaseTimeline timeline, lay_out_phase(snapshot.tile_count, problem, *topology, arguments,
                                                         orders ? &*orders : nullptr));
    document.phases.push_back(std::move(timeline));
  }
  return document;
}

std::expected<void, ToolError> run_trace(const TraceArguments& arguments, std::FILE* standard_output) {
  if (arguments.explain) {
    OXU_TRY_ASSIGN(const TraceDocument document, trace_document(arguments));
    std::string text;
    for (const PhaseTimeline& timeline : document.phases) text += explanation_text(timeline);
    return toolkit::Output(standard_output).write_all(text);
  }
  OXU_TRY_ASSIGN(const TraceFormat format, output_format(arguments));
  if (arguments.output != "-") OXU_TRY(toolkit::check_not_snapshot(arguments.snapshot, arguments.output));
  OXU_TRY_ASSIGN(const TraceDocument document, trace_document(arguments));
  const std::string text =
      format == TraceFormat::Html ? timeline_page(document, built_in_page_template()) : trace_event_json(document);
  if (arguments.output == "-") return toolkit::Output(standard_output).write_all(text);
  return toolkit::write_file(arguments.output, text);
}

}  // namespace oxu::trace
