#pragma once
// The scheduler's entry point for one physical exchange phase.
//
// schedule_exchange_problem builds the phase topology and the pending
// transfers, derives the per-tile receive configuration, builds a greedy
// schedule (once more with incremental alignment validation when the
// deferred validation rejects it), improves it, finishes the tile programs
// and assembles the scheduled phase.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/neighborhood_improvement.hpp"
#include "oxu/codegen/pending_transfer.hpp"
#include "oxu/codegen/phase_lower_bound.hpp"
#include "oxu/codegen/physical_exchange_phase.hpp"
#include "oxu/codegen/placement_log.hpp"
#include "oxu/codegen/prepared_phase.hpp"
#include "oxu/codegen/snapshot.hpp"
#include "oxu/exchange/topology.hpp"

namespace oxu::codegen {

// The message of the event the pipeline emits when it rebuilds the greedy
// schedule with incremental alignment validation.
inline constexpr std::string_view kRetryMessage =
    "retrying exchange schedule with incremental instruction-alignment validation";

struct ReceiveConfiguration {
  std::vector<std::uint64_t> receive_counts;  // destination entries naming the tile
  std::vector<std::uint32_t> incoming_bases;  // address of a tile's only, point-to-point destination; else 0
};

[[nodiscard]] std::expected<ReceiveConfiguration, ExchangeLoweringError> receive_configuration(
    std::span<const PendingTransfer> pending, std::uint16_t tile_count);

// The greedy schedule, rebuilt once with incremental alignment validation
// when its programs fail only on instruction alignment.
[[nodiscard]] std::expected<MaterializedSchedule, ExchangeLoweringError> materialize_greedy_schedule(
    const PhaseContext& context);

[[nodiscard]] std::expected<ImprovementResult, ExchangeLoweringError> optimize_pending_schedule(
    const PhaseContext& context);

// Present programs unchanged, absent ones replaced by the single Return word.
[[nodiscard]] std::vector<std::vector<std::uint32_t>> lower_exchanges_cached(
    std::vector<std::optional<std::vector<std::uint32_t>>> programs);

[[nodiscard]] std::expected<PhysicalExchangePhase, ExchangeLoweringError> schedule_exchange_problem(
    std::uint16_t tile_count, const ExchangeScheduleProblem& problem);

// A scheduled phase with why each of its transfers starts where it does,
// and the bounds below its horizon.
struct ExplainedExchangePhase {
  PhysicalExchangePhase scheduled;
  std::vector<std::size_t> order;  // the placement order of the schedule
  PlacementLog placements;         // by transfer index
  PhaseLowerBound bound;           // phase_lower_bound of the phase
};

// Schedules the phase exactly as schedule_exchange_problem does, then places
// the final schedule's order once more with a placement log. The second
// placement must give the same activities; if it does not, that is an
// Invariant error and nothing is explained.
[[nodiscard]] std::expected<ExplainedExchangePhase, ExchangeLoweringError> explain_exchange_problem(
    std::uint16_t tile_count, const ExchangeScheduleProblem& problem);

// The phase placed in a given order instead of the scheduler's (an order a
// search found), with the same explanation: every transfer in `order` at the
// earliest offset the placement rules allow, its programs finished. Its
// statistics are those of the placement: no improvements, the initial
// horizon its own.
[[nodiscard]] std::expected<ExplainedExchangePhase, ExchangeLoweringError> explain_exchange_order(
    std::uint16_t tile_count, const ExchangeScheduleProblem& problem, std::span<const std::size_t> order,
    AlignmentValidation validation);

}  // namespace oxu::codegen
