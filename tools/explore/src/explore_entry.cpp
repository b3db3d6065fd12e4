#include "explore_entry.hpp"

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "chain_search.hpp"
#include "oxu/codegen/invariant_checker.hpp"
#include "oxu/codegen/phase_lower_bound.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/output_file.hpp"
#include "oxu/toolkit/snapshot_input.hpp"
#include "oxu/toolkit/order_file.hpp"

namespace oxu::explore {
namespace {

using toolkit::message_error;
using toolkit::order_line;
using toolkit::OrderRecord;
using toolkit::ToolError;

// A phase that cannot be scheduled fails as it does in oxu-tests, with the
// scheduler's message.
ToolError lowering_error(const codegen::ExchangeLoweringError& error) { return message_error(error.message()); }

// Places `order` in a freshly prepared phase with the given validation,
// finishes and assembles it and has the invariant checker pass it: the
// checks every reported schedule passes.
std::expected<std::uint32_t, codegen::ExchangeLoweringError> checked_horizon(
    std::uint16_t tile_count, const codegen::ExchangeScheduleProblem& problem, std::span<const std::size_t> order,
    codegen::AlignmentValidation validation) {
  OXU_TRY_ASSIGN(codegen::PreparedPhase prepared, codegen::PreparedPhase::prepare(tile_count, problem));
  const codegen::PhaseContext context = prepared.context();
  OXU_TRY_ASSIGN(codegen::MaterializedSchedule schedule,
                 codegen::materialize_schedule_order(context, order, validation));
  OXU_TRY_ASSIGN(const codegen::PhysicalExchangePhase phase,
                 prepared.assemble(codegen::ImprovementResult{.schedule = std::move(schedule)}));
  OXU_TRY(codegen::validate_exchange_schedule(tile_count, problem, phase));
  return phase.horizon_cycles;
}

std::size_t worker_count(std::size_t requested) {
  if (requested != 0) return requested;
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// The share of the gap between the production horizon and the bound that
// the best schedule closes, in percent; a phase already at its bound has no
// gap left to close.
double gap_closed_percent(std::uint32_t production, std::uint32_t best, std::uint32_t bound) {
  if (production <= bound) return 100.0;
  return 100.0 * static_cast<double>(production - best) / static_cast<double>(production - bound);
}

struct PhaseExploration {
  std::string line;
  OrderRecord record;
};

std::expected<PhaseExploration, ToolError> explore_phase(const ExploreArguments& arguments, std::uint16_t tile_count,
                                                         const codegen::ExchangeScheduleProblem& problem,
                                                         std::FILE* progress) {
  const std::uint32_t id = problem.phase;
  const auto failed = [](const codegen::ExchangeLoweringError& error) {
    return std::unexpected(lowering_error(error));
  };
  auto prepared = codegen::PreparedPhase::prepare(tile_count, problem);
  if (!prepared) return failed(prepared.error());
  const codegen::PhaseContext context = prepared->context();
  auto production = codegen::optimize_pending_schedule(context);
  if (!production) return failed(production.error());
  auto bound = codegen::phase_lower_bound(context);
  if (!bound) return failed(bound.error());
  const ExploredOrder start{.horizon = production->schedule.horizon,
                            .order = production->schedule.order,
                            .validation = production->schedule.offset_validation};
  const std::uint32_t lower_bound = bound->cycles();

  SearchOutcome outcome{.best = start, .candidates = 0, .seconds = 0.0};
  if (start.horizon > lower_bound) {
    const SearchSettings settings{.seconds = arguments.seconds,
                                  .candidates = arguments.candidates,
                                  .jobs = worker_count(arguments.jobs),
                                  .seed = arguments.seed};
    std::function<void(const SearchProgress&)> report;
    if (progress != nullptr) {
      report = [&](const SearchProgress& now) {
        std::fprintf(progress, "\rphase %u: %zu candidates, best %u cycles (production %u, bound %u)   ", id,
                     now.candidates, now.best_horizon, start.horizon, lower_bound);
        std::fflush(progress);
      };
    }
    auto searched = search_phase(tile_count, problem, start, settings, report);
    if (progress != nullptr) {
      std::fprintf(progress, "\r%*s\r", 79, "");
      std::fflush(progress);
    }
    if (!searched) return failed(searched.error());
    outcome = std::move(*searched);
  }

  const ExploredOrder& best = outcome.best;
  auto checked = checked_horizon(tile_count, problem, best.order, best.validation);
  if (!checked) return failed(checked.error());
  if (*checked != best.horizon) {
    return std::unexpected(message_error(
        fmt::format("phase {}: the best order placed again ends at {} cycles, not at {}", id, *checked, best.horizon)));
  }
  if (lower_bound > best.horizon) {
    return std::unexpected(message_error(
        fmt::format("phase {}: lower bound {} is above the horizon {} of a valid schedule", id, lower_bound, best.horizon)));
  }
  PhaseExploration result;
  result.line = fmt::format(
      "phase={} transfers={} productionHorizonCycles={} bestHorizonCycles={} lowerBoundCycles={} "
      "endpointLowerBoundCycles={} gapClosedPercent={:.1f} candidates={} seconds={:.3f} strategy={}\n",
      id, problem.transfers.size(), start.horizon, best.horizon, lower_bound, production->endpoint_lower_bound_cycles,
      gap_closed_percent(start.horizon, best.horizon, lower_bound), outcome.candidates, outcome.seconds,
      best.strategy);
  result.record = OrderRecord{.snapshot = arguments.snapshot.native(),
                              .phase = id,
                              .tile_count = tile_count,
                              .repeat_aware = !arguments.first_iteration_only,
                              .horizon_cycles = best.horizon,
                              .validation = best.validation,
                              .order = best.order};
  return result;
}

std::expected<void, ToolError> replay(const ExploreArguments& arguments, std::FILE* standard_output) {
  const std::string& path = *arguments.replay;
  OXU_TRY_ASSIGN(const std::vector<OrderRecord> records, toolkit::read_order_file(path));
  OXU_TRY_ASSIGN(const codegen::ExchangeScheduleSnapshot snapshot,
                 toolkit::load_valid_snapshot(arguments.snapshot, arguments.first_iteration_only));
  OXU_TRY_ASSIGN(const toolkit::SelectedPhases selected, toolkit::select_phases(snapshot, arguments.phases));
  std::map<std::uint32_t, const codegen::ExchangeScheduleProblem*> by_id;
  for (const codegen::ExchangeScheduleProblem& problem : selected) by_id.emplace(problem.phase, &problem);

  toolkit::Output out(standard_output);
  std::size_t line = 0;
  for (const OrderRecord& record : records) {
    ++line;
    const auto fault = [&](const std::string& what) {
      return std::unexpected(message_error(fmt::format("{} record {} (phase {}): {}", path, line, record.phase, what)));
    };
    const auto found = by_id.find(record.phase);
    if (found == by_id.end()) {
      if (arguments.phases.empty()) return fault("the snapshot has no such phase");
      continue;  // not selected
    }
    if (const auto fits = toolkit::check_order_fits(record, snapshot.tile_count, !arguments.first_iteration_only);
        !fits) {
      return fault(fits.error());
    }
    const codegen::ExchangeScheduleProblem& problem = *found->second;
    if (record.order.size() != problem.transfers.size()) {
      return fault(fmt::format("the order has {} transfers, the phase {}", record.order.size(), problem.transfers.size()));
    }
    const auto horizon = checked_horizon(snapshot.tile_count, problem, record.order, record.validation);
    if (!horizon) return fault(horizon.error().message());
    if (*horizon != record.horizon_cycles) {
      return fault(fmt::format("placed again it ends at {} cycles, not at the recorded {}", *horizon,
                               record.horizon_cycles));
    }
    OXU_TRY(out.print("phase={} transfers={} horizonCycles={} replay=PASS\n", record.phase, problem.transfers.size(),
                      *horizon));
  }
  return out.flush();
}

}  // namespace

std::expected<void, ToolError> run_explore(const ExploreArguments& arguments, std::FILE* standard_output,
                                           std::FILE* progress) {
  if (arguments.replay) return replay(arguments, standard_output);
  if (arguments.output) OXU_TRY(toolkit::check_not_snapshot(arguments.snapshot, *arguments.output));
  OXU_TRY_ASSIGN(const codegen::ExchangeScheduleSnapshot snapshot,
                 toolkit::load_valid_snapshot(arguments.snapshot, arguments.first_iteration_only));
  OXU_TRY_ASSIGN(const toolkit::SelectedPhases selected, toolkit::select_phases(snapshot, arguments.phases));
  toolkit::Output out(standard_output);
  std::string orders;
  for (const codegen::ExchangeScheduleProblem& problem : selected) {
    OXU_TRY_ASSIGN(const PhaseExploration explored, explore_phase(arguments, snapshot.tile_count, problem, progress));
    OXU_TRY(out.write(explored.line));
    OXU_TRY(out.flush());
    orders += order_line(explored.record);
  }
  if (arguments.output) OXU_TRY(toolkit::write_file(*arguments.output, orders));
  return {};
}

}  // namespace oxu::explore
