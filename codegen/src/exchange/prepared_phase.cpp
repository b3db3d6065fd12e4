/*
 * Turns one phase's exchange problem into a PreparedPhase whose heap-held Parts keep the tile
 * count, topology, pending transfers, receive configuration, dependencies and routes, all built
 * once by prepare(). context() gives schedulers a PhaseContext of references and pointers into
 * those Parts, which stays valid after the PreparedPhase is moved because the Parts keep one heap
 * address. assemble() turns a schedule into a PhysicalExchangePhase, finishing its builder when
 * needed and checking its horizon. place_order() wraps a schedule placed in a fixed transfer
 * order.
 */
#include "oxu/codegen/prepared_phase.hpp"

#include <utility>

#include <fmt/format.h>

#include "oxu/codegen/order_placement.hpp"
#include "oxu/codegen/phase_dependencies.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/exchange/result.hpp"
#include "transfer_route.hpp"

namespace oxu::codegen {

// Held through a unique_ptr, so the addresses context_of() takes of these fields survive moves of
// the owning PreparedPhase.
struct PreparedPhase::Parts {
  std::uint32_t phase;
  std::uint16_t tile_count;
  exchange::Topology topology;
  std::vector<PendingTransfer> pending;
  ReceiveConfiguration configuration;
  PhaseDependencies dependencies;
  TransferRoutes routes;
};

PreparedPhase::PreparedPhase(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
PreparedPhase::PreparedPhase(PreparedPhase&&) noexcept = default;
PreparedPhase& PreparedPhase::operator=(PreparedPhase&&) noexcept = default;
PreparedPhase::~PreparedPhase() = default;

std::expected<PreparedPhase, ExchangeLoweringError> PreparedPhase::prepare(std::uint16_t tile_count,
                                                                          const ExchangeScheduleProblem& problem) {
  OXU_TRY(check_tile_count(tile_count));
  OXU_TRY_ASSIGN(exchange::Topology topology, exchange::Topology::m72_prefix(tile_count));
  OXU_TRY_ASSIGN(std::vector<PendingTransfer> pending, pending_from_problem(problem, tile_count));
  OXU_TRY_ASSIGN(ReceiveConfiguration configuration, receive_configuration(pending, tile_count));
  PhaseDependencies dependencies = PhaseDependencies::of(pending, tile_count);
  auto parts = std::make_unique<Parts>(Parts{problem.phase, tile_count, std::move(topology), std::move(pending),
                                             std::move(configuration), std::move(dependencies), TransferRoutes{}});
  // The routes are built from a context whose routes pointer is null, so the build never reads the
  // empty TransferRoutes it is about to replace.
  PhaseContext unrouted = PreparedPhase::context_of(*parts);
  unrouted.routes = nullptr;
  parts->routes = TransferRoutes::build(unrouted);
  return PreparedPhase(std::move(parts));
}

PhaseContext PreparedPhase::context_of(const Parts& parts) {
  return PhaseContext{parts.topology,
                      parts.pending,
                      parts.configuration.incoming_bases,
                      parts.configuration.receive_counts,
                      parts.tile_count,
                      &parts.dependencies,
                      &parts.routes};
}

PhaseContext PreparedPhase::context() const { return context_of(*parts_); }

std::expected<PhysicalExchangePhase, ExchangeLoweringError> PreparedPhase::assemble(ImprovementResult improved) const {
  const Parts& parts = *parts_;
  // A schedule proved valid by finishing its builder keeps those programs.
  exchange::PhasePrograms finished;
  if (improved.schedule.finished) {
    finished = std::move(*improved.schedule.finished);
  } else {
    // Otherwise the builder is finished here, and a failure to finish becomes this call's error.
    OXU_TRY_ASSIGN(finished, improved.schedule.builder.finish());
  }
  // The finished programs must report the same horizon as the scheduler; a mismatch is an
  // invariant error naming the phase and both values.
  if (finished.horizon != improved.schedule.horizon) {
    return std::unexpected(
        ExchangeLoweringError::invariant(fmt::format("phase {} row horizon {} differs from scheduled horizon {}",
                                                     parts.phase, finished.horizon, improved.schedule.horizon)));
  }

  PhysicalExchangePhase result;
  result.phase = parts.phase;
  result.active.reserve(parts.tile_count);
  // A tile is active when a program exists for it; this must run before the programs are moved
  // into lowering.
  for (const auto& program : finished.programs) result.active.push_back(program.has_value());
  result.programs = lower_exchanges_cached(std::move(finished.programs));
  result.incoming_bases = parts.configuration.incoming_bases;
  result.tile_horizons = std::move(finished.tile_horizons);
  result.activities = std::move(improved.schedule.activities);
  // One empty repeat-patch entry per tile.
  result.repeat_patches.resize(parts.tile_count);
  result.horizon_cycles = improved.schedule.horizon;
  result.neighborhood_improvements = improved.neighborhood_improvements;
  result.initial_horizon_cycles = improved.initial_horizon_cycles;
  result.endpoint_lower_bound_cycles = endpoint_lower_bound(parts.pending, parts.tile_count).cycles;
  return result;
}

std::expected<PhysicalExchangePhase, ExchangeLoweringError> PreparedPhase::place_order(
    std::span<const std::size_t> order, AlignmentValidation validation, PlacementLog* log) const {
  OXU_TRY_ASSIGN(MaterializedSchedule schedule, materialize_schedule_order(context(), order, validation, log));
  // Read before the schedule is moved into the result: a schedule placed in a given order counts
  // zero improvements, so its initial horizon is this same value.
  const std::uint32_t horizon = schedule.horizon;
  return assemble(ImprovementResult{
      .schedule = std::move(schedule), .neighborhood_improvements = 0, .initial_horizon_cycles = horizon});
}

}  // namespace oxu::codegen
