#pragma once
// The greedy list scheduler: the first complete schedule of a phase.
//
// Ready transfers (all memory-dependency predecessors placed) wait in a
// priority queue; the most urgent one is placed next at the earliest offset
// its predecessors allow. Urgency: the earliest estimated start, then the
// most remaining work on the transfer's tiles, then more destinations, more
// items, the lower source tile and the lower index. Keys go stale as other
// transfers are placed and are refreshed lazily at the head of the queue.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"

namespace oxu::codegen {

// Places every transfer of the phase and sets the schedule's horizon.
[[nodiscard]] std::expected<MaterializedSchedule, ExchangeLoweringError> materialize_greedy_schedule_impl(
    const PhaseContext& context, AlignmentValidation validation);

}  // namespace oxu::codegen
