/*
 * Summarises one scheduling problem and its computed exchange phase as metric values. Transfer and
 * destination counts come from the problem; cycle figures, improvements and row-word totals come
 * from the result.
 */
#include "oxu/toolkit/schedule_metrics.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace oxu::toolkit {

MetricValues schedule_counts(const codegen::ExchangeScheduleProblem& problem,
                             const codegen::PhysicalExchangePhase& result) {
  std::size_t destinations = 0;
  for (const auto& transfer : problem.transfers) destinations += transfer.destinations.size();
  std::size_t row_words = 0;
  std::size_t maximum_row_words = 0;
  // row_words is the sum of all program sizes and maximum_row_words is the largest; with no
  // programs both stay 0.
  for (const auto& program : result.programs) {
    row_words += program.size();
    maximum_row_words = std::max(maximum_row_words, program.size());
  }
  // The cycle counts are unsigned, so the gap is clamped at zero: horizon 120 with bound 100 gives
  // 20, and horizon 90 with bound 100 gives 0 rather than a wrapped value.
  const std::uint32_t gap = result.horizon_cycles >= result.endpoint_lower_bound_cycles
                                ? result.horizon_cycles - result.endpoint_lower_bound_cycles
                                : 0;
  MetricValues values;
  values.set<Metric::Transfers>(problem.transfers.size());
  values.set<Metric::Destinations>(destinations);
  values.set<Metric::InitialHorizonCycles>(result.initial_horizon_cycles);
  values.set<Metric::HorizonCycles>(result.horizon_cycles);
  values.set<Metric::EndpointLowerBoundCycles>(result.endpoint_lower_bound_cycles);
  values.set<Metric::LowerBoundGapCycles>(gap);
  values.set<Metric::NeighborhoodImprovements>(result.neighborhood_improvements);
  values.set<Metric::RowWords>(row_words);
  values.set<Metric::MaximumRowWords>(maximum_row_words);
  return values;
}

}  // namespace oxu::toolkit
