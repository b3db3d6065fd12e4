/*
 * Tries to shorten a greedy schedule by materializing other transfer orders and keeping any that
 * ends strictly earlier. One matching-wave order is tried first. Critical-neighbourhood orders are
 * then derived over and over from whichever schedule is currently best. The loop stops at the
 * first proposal that repeats the best order, fails to materialize or does not shorten the
 * horizon. Every attempt is reported through a debug event, and the result records the greedy
 * horizon and how many neighbourhood steps were kept.
 */
#include "oxu/codegen/neighborhood_improvement.hpp"

#include <vector>

#include "oxu/codegen/memory_hazards.hpp"
#include "oxu/codegen/order/critical_neighborhood_order.hpp"
#include "oxu/codegen/order/matching_wave_order.hpp"
#include "oxu/codegen/order_placement.hpp"
#include "oxu/exchange/events.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::codegen {
namespace {

namespace events = exchange::events;

constexpr std::string_view kEventTarget = "oxu_codegen::exchange";

// Tools that study the search count its placements through this event.
void candidate_event(std::string_view heuristic, bool placed, std::uint32_t horizon, bool accepted) {
  OXU_EVENT(events::Level::Debug, kEventTarget, kCandidateMessage, {"heuristic", heuristic}, {"placed", placed},
            {"horizon", horizon}, {"accepted", accepted});
}

}  // namespace

ImprovementResult improve_pending_schedule(const PhaseContext& context, MaterializedSchedule greedy) {
  ImprovementResult result{
      .schedule = std::move(greedy),
      .neighborhood_improvements = 0,
      .initial_horizon_cycles = 0,
  };
  // Read before any replacement, so it stays the greedy horizon even after best is overwritten.
  result.initial_horizon_cycles = result.schedule.horizon;
  // A reference into the result: assigning to best replaces the schedule that is returned.
  MaterializedSchedule& best = result.schedule;

  // Matching waves: one attempt.
  if (auto waves = order::point_to_point_matching_wave_order(context.pending, context.tile_count, best.order,
                                                             context.dependencies)) {
    auto candidate = materialize_schedule_order(context, *waves, AlignmentValidation::Deferred);
    // Strictly shorter only, so a candidate that ties keeps the current schedule.
    const bool accepted = candidate && candidate->horizon < best.horizon;
    candidate_event(kMatchingWavesStrategy, candidate.has_value(), candidate ? candidate->horizon : 0, accepted);
    if (accepted) best = std::move(*candidate);
  }

  // Critical-neighbourhood iterations, while each one shortens the horizon.
  for (;;) {
    // With zero or one pending transfer the proposal is the current order, so the loop ends at
    // once without materializing anything.
    std::vector<std::size_t> proposal =
        context.pending.size() <= 1
            ? best.order
            : order::critical_neighborhood_order(context.pending, context.tile_count, best, context.dependencies);
    if (proposal == best.order) break;
    auto candidate = materialize_schedule_order(context, proposal, AlignmentValidation::Deferred);
    const bool accepted = candidate && candidate->horizon < best.horizon;
    candidate_event(kCriticalNeighborhoodStrategy, candidate.has_value(), candidate ? candidate->horizon : 0, accepted);
    // Each kept step lowers the u32 horizon, so the loop cannot run forever.
    if (!accepted) break;
    best = std::move(*candidate);
    // Counts neighbourhood steps only; a kept matching-wave order is not included.
    ++result.neighborhood_improvements;
  }
  return result;
}

}  // namespace oxu::codegen
