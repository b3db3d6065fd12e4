#pragma once
// PreparedPhase: a phase made ready for placing, and the one way to place
// it in a given order.
//
// Its topology, pending transfers, receive configuration, memory
// dependencies and transfer routes are built once and read-only afterwards.
// The scheduler's entry point places it once; a search places it in many
// orders, from any number of threads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/neighborhood_improvement.hpp"
#include "oxu/codegen/physical_exchange_phase.hpp"
#include "oxu/codegen/placement_log.hpp"
#include "oxu/codegen/snapshot.hpp"

namespace oxu::codegen {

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

  // The phase placed in exactly `order` (materialize_schedule_order) and
  // assembled. Its statistics are those of the placement: no improvements,
  // the initial horizon its own. With a log, every placement records why it
  // starts where it does.
  [[nodiscard]] std::expected<PhysicalExchangePhase, ExchangeLoweringError> place_order(
      std::span<const std::size_t> order, AlignmentValidation validation, PlacementLog* log = nullptr) const;

 private:
  struct Parts;
  explicit PreparedPhase(std::unique_ptr<Parts> parts);
  [[nodiscard]] static PhaseContext context_of(const Parts& parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace oxu::codegen
