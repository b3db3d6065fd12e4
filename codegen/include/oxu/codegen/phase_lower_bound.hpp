#pragma once
// Lower bounds on the horizon of one phase: cycle counts that no schedule
// the scheduler can place beats, whatever the order of its transfers.
//
// Three bounds, each proven where it is computed: the most items one tile
// sends or receives (the endpoint bound); per exclusive resource of a tile
// (its sender, its incoming stream, its receive pointer, a memory element),
// the work it must serve plus the cycles around that work that no
// placement avoids (the tile bound); and the longest chain of memory
// dependencies, each transfer of it as short as its rows allow (the chain
// bound). The phase's horizon is at least the largest of them.

#include <algorithm>
#include <cstdint>
#include <expected>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"

namespace oxu::codegen {

// The bounds, in cycles, that no valid schedule of the phase can beat.
struct PhaseLowerBound {
  std::uint32_t endpoint_cycles = 0;  // the endpoint bound
  std::uint32_t tile_cycles = 0;      // per tile: work plus unavoidable cycles around it
  std::uint32_t chain_cycles = 0;     // longest memory-dependency chain of shortest durations
  [[nodiscard]] std::uint32_t cycles() const { return std::max({endpoint_cycles, tile_cycles, chain_cycles}); }
  friend bool operator==(const PhaseLowerBound&, const PhaseLowerBound&) = default;
};

// The bounds of the phase of `context`; its dependencies are derived when
// the context carries none. Fails where timing a transfer's rows fails (the
// route, the sender row or a receiver row), which fails every placement of
// the transfer too. Each bound saturates at the largest u32.
[[nodiscard]] std::expected<PhaseLowerBound, ExchangeLoweringError> phase_lower_bound(const PhaseContext& context);

}  // namespace oxu::codegen
