/*
 * Schedules one exchange phase. It builds a greedy schedule, improves it, and can replay the final
 * order with a placement log to explain it, then assembles the physical phase. If the greedy
 * schedule fails only on alignment under deferred validation, it is rebuilt from scratch with
 * incremental validation. The file also derives each tile's receive count and incoming base, and
 * turns uncached program slots into a lone Return word.
 */
#include "oxu/codegen/scheduling_pipeline.hpp"

#include <chrono>

#include <fmt/format.h>

#include "oxu/codegen/greedy_scheduler.hpp"
#include "oxu/codegen/order_placement.hpp"
#include "oxu/exchange/events.hpp"
#include "oxu/exchange/instruction_words.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::codegen {
namespace {

namespace events = exchange::events;

constexpr std::string_view kEventTarget = "oxu_codegen::exchange";
constexpr std::string_view kRetryDoneMessage = "finished incremental instruction-alignment validation";

}  // namespace

// Two passes over the transfers. The first counts every destination per tile and rejects any tile
// at or past tile_count before indexing with it. The second sets an incoming base only for a tile
// with exactly one receive, and only when that receive is the sole destination of its transfer.
// Example: two single-destination transfers to tile 4 make its count 2, so its base stays 0.
std::expected<ReceiveConfiguration, ExchangeLoweringError> receive_configuration(
    std::span<const PendingTransfer> pending, std::uint16_t tile_count) {
  ReceiveConfiguration configuration{std::vector<std::uint64_t>(tile_count, 0),
                                     std::vector<std::uint32_t>(tile_count, 0)};
  for (const PendingTransfer& transfer : pending) {
    for (const auto& [tile, address] : transfer.destinations) {
      if (tile >= tile_count) return std::unexpected(ExchangeLoweringError::invalid_destination());
      ++configuration.receive_counts[tile];
    }
  }
  for (const PendingTransfer& transfer : pending) {
    // A multicast destination never sets a base, even when it is the tile's only receive.
    if (transfer.destinations.size() != 1) continue;
    const auto [tile, address] = transfer.destinations.front();
    if (configuration.receive_counts[tile] == 1) configuration.incoming_bases[tile] = address;
  }
  return configuration;
}

// Deferred validation is tried first. If finish succeeds, that schedule is returned. An error that
// is not an alignment failure is passed up unchanged. Only an alignment failure leads to the full
// rerun with incremental validation.
std::expected<MaterializedSchedule, ExchangeLoweringError> materialize_greedy_schedule(const PhaseContext& context) {
  {
    OXU_TRY_ASSIGN(MaterializedSchedule greedy,
                   materialize_greedy_schedule_impl(context, AlignmentValidation::Deferred));
    auto deferred = greedy.builder.finish();
    if (deferred) {
      greedy.finished = std::move(*deferred);
      return greedy;
    }
    const exchange::ExchangeError& error = deferred.error();
    if (!exchange::is_alignment_failure(error)) return std::unexpected(error);
  }  // the first greedy schedule is dropped before the retry
  const auto transfers = static_cast<std::uint64_t>(context.pending.size());
  OXU_EVENT(events::Level::Info, kEventTarget, kRetryMessage, {"message", std::string(kRetryMessage)},
            {"transfers", transfers});
  const auto started = std::chrono::steady_clock::now();
  // The retry's result is returned as is, success or error; its time in milliseconds and its
  // outcome are logged first.
  auto retry = materialize_greedy_schedule_impl(context, AlignmentValidation::Incremental);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  OXU_EVENT(events::Level::Info, kEventTarget, kRetryDoneMessage, {"message", std::string(kRetryDoneMessage)},
            {"transfers", transfers}, {"elapsed_ms", static_cast<std::uint64_t>(elapsed.count())},
            {"success", retry.has_value()});
  return retry;
}

std::expected<ImprovementResult, ExchangeLoweringError> optimize_pending_schedule(const PhaseContext& context) {
  // Improvement always starts from the greedy schedule, which it takes over by move.
  OXU_TRY_ASSIGN(MaterializedSchedule greedy, materialize_greedy_schedule(context));
  return improve_pending_schedule(context, std::move(greedy));
}

// The programs are taken by value and each present one is moved out. A missing program becomes a
// one-word program holding the Return word.
std::vector<std::vector<std::uint32_t>> lower_exchanges_cached(
    std::vector<std::optional<std::vector<std::uint32_t>>> programs) {
  std::vector<std::vector<std::uint32_t>> lowered;
  lowered.reserve(programs.size());
  for (auto& program : programs) {
    lowered.push_back(program ? std::move(*program) : std::vector<std::uint32_t>{exchange::kReturnWord});
  }
  return lowered;
}

namespace {

// The order and log of the explained placement, and the phase's bounds.
struct Explanation {
  std::vector<std::size_t> order;
  PlacementLog placements;
  PhaseLowerBound bound;
};

// The final schedule's order placed again with a log; it must give the same
// activities as the schedule. Then the phase's bounds.
std::expected<Explanation, ExchangeLoweringError> explain_schedule(const PhaseContext& context,
                                                                   const MaterializedSchedule& schedule,
                                                                   std::uint32_t phase) {
  // The log gets one slot per pending transfer, and the order is a copy of the schedule's.
  Explanation explanation{schedule.order, PlacementLog(context.pending.size()), PhaseLowerBound{}};
  const auto again =
      materialize_schedule_order(context, explanation.order, schedule.offset_validation, &explanation.placements);
  // Both a failed replay and a replay with different activities become the same invariant error
  // naming the phase.
  if (!again || again->activities != schedule.activities) {
    return std::unexpected(ExchangeLoweringError::invariant(
        fmt::format("phase {} placed again in its own order differs from its schedule", phase)));
  }
  // The lower bound is computed only once the replay has matched.
  OXU_TRY_ASSIGN(explanation.bound, phase_lower_bound(context));
  return explanation;
}

std::expected<PhysicalExchangePhase, ExchangeLoweringError> schedule_phase(std::uint16_t tile_count,
                                                                           const ExchangeScheduleProblem& problem,
                                                                           std::optional<Explanation>* explained) {
  // With a null explained pointer nothing is replayed. Otherwise the explanation is filled before
  // the improved schedule is moved into assembly.
  OXU_TRY_ASSIGN(PreparedPhase prepared, PreparedPhase::prepare(tile_count, problem));
  const PhaseContext context = prepared.context();
  OXU_TRY_ASSIGN(ImprovementResult improved, optimize_pending_schedule(context));
  if (explained != nullptr) {
    OXU_TRY_ASSIGN(*explained, explain_schedule(context, improved.schedule, problem.phase));
  }
  return prepared.assemble(std::move(improved));
}

}  // namespace

std::expected<PhysicalExchangePhase, ExchangeLoweringError> schedule_exchange_problem(
    std::uint16_t tile_count, const ExchangeScheduleProblem& problem) {
  return schedule_phase(tile_count, problem, nullptr);
}

std::expected<ExplainedExchangePhase, ExchangeLoweringError> explain_exchange_problem(
    std::uint16_t tile_count, const ExchangeScheduleProblem& problem) {
  std::optional<Explanation> explained;
  OXU_TRY_ASSIGN(PhysicalExchangePhase scheduled, schedule_phase(tile_count, problem, &explained));
  // explained holds a value here: schedule_phase got a non-null pointer, and any failure of
  // explain_schedule has already returned.
  return ExplainedExchangePhase{std::move(scheduled), std::move(explained->order), std::move(explained->placements),
                                explained->bound};
}

// Places the caller's order directly, with no greedy or improvement step, logging every placement.
// The returned order is a copy of the span.
std::expected<ExplainedExchangePhase, ExchangeLoweringError> explain_exchange_order(
    std::uint16_t tile_count, const ExchangeScheduleProblem& problem, std::span<const std::size_t> order,
    AlignmentValidation validation) {
  OXU_TRY_ASSIGN(const PreparedPhase prepared, PreparedPhase::prepare(tile_count, problem));
  const PhaseContext context = prepared.context();
  PlacementLog placements(context.pending.size());
  OXU_TRY_ASSIGN(PhysicalExchangePhase scheduled, prepared.place_order(order, validation, &placements));
  OXU_TRY_ASSIGN(const PhaseLowerBound bound, phase_lower_bound(context));
  return ExplainedExchangePhase{std::move(scheduled), std::vector<std::size_t>(order.begin(), order.end()),
                               std::move(placements), bound};
}

}  // namespace oxu::codegen
