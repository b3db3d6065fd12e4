#pragma once
// Placing a phase's transfers in a given order: each transfer, in turn, at
// the earliest offset the placement rules allow no earlier than the
// completion of its memory-dependency predecessors, and then the programs
// finished to prove the schedule valid. Every candidate of the scheduler's
// improvement and of a search is placed this way.

#include <cstddef>
#include <expected>
#include <span>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/placement_log.hpp"

namespace oxu::codegen {

// Places the transfers in exactly `order` (which must be a topological
// permutation of the phase's memory dependencies) and proves that the
// programs finish. With a log, every placement records why it starts where
// it does (the request named after the first predecessor that completes last).
[[nodiscard]] std::expected<MaterializedSchedule, ExchangeLoweringError> materialize_schedule_order(
    const PhaseContext& context, std::span<const std::size_t> order, AlignmentValidation validation,
    PlacementLog* log = nullptr);

}  // namespace oxu::codegen
