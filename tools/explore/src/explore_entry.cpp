/*
 * Explores each selected snapshot phase for a schedule shorter than the production one. A phase is
 * prepared once, and its context feeds both the production scheduler, whose schedule is the
 * starting order, and the lower bound. The search runs only while that start is above the bound.
 * The best order is then placed again by checked_placement, which must reproduce its horizon
 * without going under the bound, and becomes one result line plus one order record. run_explore
 * hands off to replay when asked; otherwise it loads the snapshot, explores the phases in
 * selection order, prints each line as it comes, and writes all order lines to the output file
 * after the loop.
 */
#include "explore_entry.hpp"

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "chain_search.hpp"
#include "checked_placement.hpp"
#include "order_replay.hpp"
#include "oxu/codegen/phase_lower_bound.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/lower_bound_fields.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/snapshot_guard.hpp"
#include "oxu/toolkit/write_file.hpp"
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

// Zero asks for one worker per hardware thread; hardware_concurrency may report 0 when unknown, so
// the max keeps at least one worker.
std::size_t worker_count(std::size_t requested) {
  if (requested != 0) return requested;
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// The share of the gap between the production horizon and the bound that
// the best schedule closes, in percent; a phase already at its bound has no
// gap left to close.
double gap_closed_percent(std::uint32_t production, std::uint32_t best, std::uint32_t bound) {
  // Guards the division: with production at or below the bound the denominator would be zero or
  // wrap. Example: production 120, best 100, bound 80 gives 100 * 20 / 40 = 50.0.
  if (production <= bound) return 100.0;
  return 100.0 * static_cast<double>(production - best) / static_cast<double>(production - bound);
}

// The result line printed on standard output and the record that later becomes one line of the
// order file.
struct PhaseExploration {
  std::string line;
  OrderRecord record;
};

std::expected<PhaseExploration, ToolError> explore_phase(const ExploreArguments& arguments, std::uint16_t tile_count,
                                                         const codegen::ExchangeScheduleProblem& problem,
                                                         std::FILE* progress) {
  const std::uint32_t id = problem.phase;
  // Turns any scheduler error into the tool's error, so every step below can return early the same
  // way.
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
  // The production validation mode travels with its order, because the same order placed under
  // another mode can fail (see the Deferred case in the tests).
  const ExploredOrder start{.horizon = production->schedule.horizon,
                            .order = production->schedule.order,
                            .validation = production->schedule.offset_validation};
  const std::uint32_t lower_bound = bound->cycles();

  // With the start already at the bound no search runs, and the production order is reported with
  // zero candidates and zero seconds.
  SearchOutcome outcome{.best = start, .candidates = 0, .seconds = 0.0};
  if (start.horizon > lower_bound) {
    const SearchSettings settings{.seconds = arguments.seconds,
                                  .candidates = arguments.candidates,
                                  .jobs = worker_count(arguments.jobs),
                                  .seed = arguments.seed};
    // Stays empty when there is no progress stream.
    std::function<void(const SearchProgress&)> report;
    if (progress != nullptr) {
      // Captures id, start, lower_bound and progress by reference; all outlive search_phase. The
      // leading carriage return rewrites the same terminal line, and the trailing spaces cover the
      // tail of a longer earlier line.
      report = [&](const SearchProgress& now) {
        std::fprintf(progress, "\rphase %u: %zu candidates, best %u cycles (production %u, bound %u)   ", id,
                     now.candidates, now.best_horizon, start.horizon, lower_bound);
        std::fflush(progress);
      };
    }
    auto searched = search_phase(*prepared, start, settings, report);
    if (progress != nullptr) {
      // Blanks the progress line with 79 spaces between two carriage returns before anything else
      // is printed, including when the search failed.
      std::fprintf(progress, "\r%*s\r", 79, "");
      std::fflush(progress);
    }
    if (!searched) return failed(searched.error());
    outcome = std::move(*searched);
  }

  const ExploredOrder& best = outcome.best;
  // The best order is placed again on its own, with the validation it was found under, so the
  // reported horizon is the one a fresh placement gives.
  auto checked = checked_placement(tile_count, problem, best.order, best.validation);
  if (!checked) return failed(checked.error());
  if (checked->phase.horizon_cycles != best.horizon) {
    return std::unexpected(message_error(fmt::format("phase {}: the best order placed again ends at {} cycles, not at {}",
                                                     id, checked->phase.horizon_cycles, best.horizon)));
  }
  // A bound above a valid horizon would yield a gap above 100 percent; the phase fails instead.
  if (lower_bound > best.horizon) {
    return std::unexpected(message_error(
        fmt::format("phase {}: lower bound {} is above the horizon {} of a valid schedule", id, lower_bound, best.horizon)));
  }
  PhaseExploration result;
  result.line = fmt::format(
      "phase={} transfers={} productionHorizonCycles={} bestHorizonCycles={} {} endpointLowerBoundCycles={} "
      "gapClosedPercent={:.1f} candidates={} seconds={:.3f} strategy={}\n",
      id, problem.transfers.size(), start.horizon, best.horizon, toolkit::lower_bound_fields(*bound, context.topology.tiles),
      bound->endpoint_cycles, gap_closed_percent(start.horizon, best.horizon, lower_bound), outcome.candidates, outcome.seconds,
      best.strategy);
  // repeat_aware is the inverse of first_iteration_only; replay refuses a record whose setting
  // differs from its own.
  result.record = OrderRecord{.snapshot = arguments.snapshot.native(),
                              .phase = id,
                              .tile_count = tile_count,
                              .repeat_aware = !arguments.first_iteration_only,
                              .horizon_cycles = best.horizon,
                              .validation = best.validation,
                              .order = best.order};
  return result;
}

}  // namespace

std::expected<void, ToolError> run_explore(const ExploreArguments& arguments, std::FILE* standard_output,
                                           std::FILE* progress) {
  // --bench-lines only changes replay output, so it is refused here.
  if (arguments.replay) return replay_orders(arguments, standard_output);
  if (arguments.bench_lines) return std::unexpected(message_error("--bench-lines goes with --replay"));
  // Checked before anything is loaded or written, so an output path naming the snapshot never
  // overwrites it.
  if (arguments.output) OXU_TRY(toolkit::check_not_snapshot(arguments.snapshot, *arguments.output));
  OXU_TRY_ASSIGN(const codegen::ExchangeScheduleSnapshot snapshot,
                 toolkit::load_valid_snapshot(arguments.snapshot, arguments.first_iteration_only));
  OXU_TRY_ASSIGN(const toolkit::SelectedPhases selected, toolkit::select_phases(snapshot, arguments.phases));
  toolkit::Output out(standard_output);
  // Order lines are collected here and written once, after every selected phase was explored.
  std::string orders;
  for (const codegen::ExchangeScheduleProblem& problem : selected) {
    OXU_TRY_ASSIGN(const PhaseExploration explored, explore_phase(arguments, snapshot.tile_count, problem, progress));
    OXU_TRY(out.write(explored.line));
    // Flushed per phase so each line appears as soon as its phase is done.
    OXU_TRY(out.flush());
    orders += order_line(explored.record);
  }
  if (arguments.output) OXU_TRY(toolkit::write_file(*arguments.output, orders));
  return {};
}

}  // namespace oxu::explore
