/*
 * Places an order from scratch in a freshly prepared phase and runs the invariant checker on the
 * result, timing the two parts apart: placing covers preparing and placing, checking covers only
 * validate_exchange_schedule. A failure in any of the three is returned as the error.
 */
#include "checked_placement.hpp"

#include <utility>

#include "oxu/codegen/invariant_checker.hpp"
#include "oxu/codegen/prepared_phase.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::explore {

std::expected<CheckedPlacement, codegen::ExchangeLoweringError> checked_placement(
    std::uint16_t tile_count, const codegen::ExchangeScheduleProblem& problem, std::span<const std::size_t> order,
    codegen::AlignmentValidation validation) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  OXU_TRY_ASSIGN(const codegen::PreparedPhase prepared, codegen::PreparedPhase::prepare(tile_count, problem));
  OXU_TRY_ASSIGN(codegen::PhysicalExchangePhase phase, prepared.place_order(order, validation));
  const Clock::time_point placed = Clock::now();
  OXU_TRY(codegen::validate_exchange_schedule(tile_count, problem, phase));
  return CheckedPlacement{std::move(phase), placed - started, Clock::now() - placed};
}

}  // namespace oxu::explore
