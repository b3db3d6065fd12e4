#pragma once
// Neighbourhood improvement: re-places the transfers of a greedy schedule in
// the orders the order module proposes and keeps a candidate only when its
// horizon is strictly shorter.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"

namespace oxu::codegen {

// The message of the debug event the search emits for every candidate order
// it places (fields: heuristic, placed, horizon, accepted); tools that study
// the search count placements by it.
inline constexpr std::string_view kCandidateMessage = "materialized candidate order";
// The two strategies of the search, as its events name them.
inline constexpr std::string_view kMatchingWavesStrategy = "matching-waves";
inline constexpr std::string_view kCriticalNeighborhoodStrategy = "critical-neighborhood";

struct ImprovementResult {
  MaterializedSchedule schedule;              // the best schedule found
  std::size_t neighborhood_improvements = 0;  // accepted critical-neighbourhood iterations
  std::uint32_t initial_horizon_cycles = 0;   // horizon of the greedy schedule
};

// Never fails: a candidate that cannot be placed only ends the search.
[[nodiscard]] ImprovementResult improve_pending_schedule(const PhaseContext& context, MaterializedSchedule greedy);

}  // namespace oxu::codegen
