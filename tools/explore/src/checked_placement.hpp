#pragma once
// The checks every schedule oxu-explore reports passes: its order placed
// from scratch in a freshly prepared phase, its programs finished and
// assembled, and the invariant checker's verdict on the result.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/physical_exchange_phase.hpp"
#include "oxu/codegen/snapshot.hpp"

namespace oxu::explore {

struct CheckedPlacement {
  codegen::PhysicalExchangePhase phase;
  std::chrono::nanoseconds placing{};   // placing, finishing and assembling
  std::chrono::nanoseconds checking{};  // the invariant checker
};

[[nodiscard]] std::expected<CheckedPlacement, codegen::ExchangeLoweringError> checked_placement(
    std::uint16_t tile_count, const codegen::ExchangeScheduleProblem& problem, std::span<const std::size_t> order,
    codegen::AlignmentValidation validation);

}  // namespace oxu::explore
