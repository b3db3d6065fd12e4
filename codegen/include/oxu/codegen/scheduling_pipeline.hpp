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
#include <memory>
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
#include "oxu/codegen/placement_log.hpp"
#include "oxu/codegen/snapshot.hpp"
#include "oxu/exchange/topology.hpp"

namespace oxu::codegen {

// One scheduled phase; per-tile vectors have one entry per logical tile.
// The message of the event the pipeline emits when it rebuilds the greedy
// schedule with incremental alignment validation.
inline constexpr std::string_view kRetryMessage =
    "retrying exchange schedule with incremental instruction-alignment validation";

struct PhysicalExchangePhase {
  std::uint32_t phase = 0;
  std::vector<bool> active;                          // the tile has a program of its own
  std::vector<std::vector<std::uint32_t>> programs;  // [Return] for an inactive tile
  std::vector<std::uint32_t> incoming_bases;
  std::vector<std::uint32_t> tile_horizons;
  std::vector<std::vector<ExchangeActivity>> activities;
  std::vector<std::vector<ExchangeRowPatch>> repeat_patches;
  std::uint32_t horizon_cycles = 0;
  std::size_t neighborhood_improvements = 0;
  std::uint32_t initial_horizon_cycles = 0;
  std::uint32_t endpoint_lower_bound_cycles = 0;  // endpoint_lower_bound(), set by PreparedPhase::assemble
};

// The first field, in the order a replay compares them, in which two
// scheduled phases differ: "horizon_cycles", "phase", "active", "programs",
// "incoming_bases", "tile_horizons", "activities" or "repeat_patches";
// nullopt when the phases hold the same output. The statistics of how the
// schedule was found (initial horizon, lower bound, improvements) are not
// output and are not compared.
[[nodiscard]] std::optional<std::string_view> first_output_difference(const PhysicalExchangePhase& a,
                                                                      const PhysicalExchangePhase& b);

struct ReceiveConfiguration {
  std::vector<std::uint64_t> receive_counts;  // destination entries naming the tile
  std::vector<std::uint32_t> incoming_bases;  // address of a tile's only, point-to-point destination; else 0
};

[[nodiscard]] std::expected<ReceiveConfiguration, ExchangeLoweringError> receive_configuration(
    std::span<const PendingTransfer> pending, std::uint16_t tile_count);

// A phase made ready for placing: its topology, pending transfers, receive
// configuration, memory dependencies and transfer routes, all built once and
// read-only afterwards. The scheduler's entry point places it once; a search
// places it in many orders, from any number of threads at once.
class PreparedPhase {
 public:
  // Fails as the entry point does, on the tile count, the topology, the
  // transfers or the receive configuration (checked in that order).
  [[nodiscard]] static std::expected<PreparedPhase, ExchangeLoweringError> prepare(
      std::uint16_t tile_count, const ExchangeScheduleProblem& problem);

  PreparedPhase(PreparedPhase&&) noexcept;
  PreparedPhase& operator=(PreparedPhase&&) noexcept;
  PreparedPhase(const PreparedPhase&) = delete;
  PreparedPhase& operator=(const PreparedPhase&) = delete;
  ~PreparedPhase();

  // The placements' context. It refers to what this object holds (which a
  // move hands on), so it must not outlive it.
  [[nodiscard]] PhaseContext context() const;

  // The scheduled phase of a schedule placed in this context: its finished
  // programs (finished now when the placement left them unfinished), which
  // must end at the schedule's horizon, and the phase's endpoint bound.
  [[nodiscard]] std::expected<PhysicalExchangePhase, ExchangeLoweringError> assemble(ImprovementResult improved) const;

 private:
  struct Parts;
  explicit PreparedPhase(std::unique_ptr<Parts> parts);
  [[nodiscard]] static PhaseContext context_of(const Parts& parts);
  std::unique_ptr<Parts> parts_;
};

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
