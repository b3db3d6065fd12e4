/*
 * Places a phase's transfers one at a time in a given order and returns the finished schedule. It
 * rejects an order that is not a permutation in which every predecessor comes first. Each transfer
 * gets a minimum offset equal to the latest completion among its predecessors. The dependency
 * reference may point into the local `derived`, so that local must outlive every use of it.
 */
#include "oxu/codegen/order_placement.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "oxu/codegen/phase_dependencies.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::codegen {

std::expected<MaterializedSchedule, ExchangeLoweringError> materialize_schedule_order(
    const PhaseContext& context, std::span<const std::size_t> order, AlignmentValidation validation,
    PlacementLog* log) {
  const std::size_t n = context.pending.size();
  // A length mismatch is reported as overflow, not as a bad order.
  if (order.size() != n) return std::unexpected(ExchangeLoweringError::overflow());
  MaterializedSchedule schedule = MaterializedSchedule::create(context.tile_count, context.pending);
  schedule.offset_validation = validation;
  std::vector<TileFrontier> frontiers(context.tile_count);

  std::optional<PhaseDependencies> derived;
  const PhaseDependencies& dependencies =
      PhaseDependencies::shared_or_derived(context.dependencies, context.pending, context.tile_count, derived);
  std::vector<bool> placed(n, false);
  std::vector<std::uint32_t> completion(n, 0);
  for (const std::size_t t : order) {
    const auto not_topological = [] {
      return std::unexpected(ExchangeLoweringError::invariant("exchange order is not a topological permutation"));
    };
    // Together with the length check, this makes each index appear exactly once.
    if (t >= n || placed[t]) return not_topological();
    std::uint32_t minimum_offset = 0;
    std::optional<std::size_t> latest;  // the first predecessor that completes last
    for (const std::size_t p : dependencies.predecessors(t)) {
      if (!placed[p]) return not_topological();
      // Because the comparison is strict, latest keeps the first predecessor that reaches the
      // maximum completion: with completions 5, 9, 9 it ends on the second one.
      if (!latest || completion[p] > minimum_offset) latest = p;
      minimum_offset = std::max(minimum_offset, completion[p]);
    }
    // The completion cycle that append returns becomes the lower bound for this transfer's
    // successors.
    OXU_TRY_ASSIGN(completion[t], schedule.append(context, t, minimum_offset, validation, frontiers, log, latest));
    placed[t] = true;
  }
  // The horizon is read from the builder before finish() produces the programs.
  schedule.horizon = schedule.builder.event_cycles();
  OXU_TRY_ASSIGN(exchange::PhasePrograms finished, schedule.builder.finish());
  schedule.finished = std::move(finished);
  return schedule;
}

}  // namespace oxu::codegen
