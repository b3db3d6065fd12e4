#pragma once
// Critical-neighbourhood repair: reorders transfers around the critical path
// of a placed schedule with a per-tile time model, keeping them close to
// their current positions and favouring transfers near the critical path.
//
// The critical path is the chain of blocking transfers behind the placement
// that ends last; its neighbourhood adds, on every tile, the transfers within
// a square-root window of a critical one in the tile's share of the current
// order. The repair is then a list scheduler: ready transfers are held in
// groups of equal endpoints, each group offers its best member by
// RepairReady, and a lazy priority queue picks the best offer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/pending_transfer.hpp"

namespace oxu::codegen::order {

// A new order; the current one when there is nothing to repair or the repair
// gives up (a finish cycle beyond u32, a payload beyond 0x3FFFFFFF words).
// `dependencies`, when given, are the phase's memory dependencies computed
// beforehand; otherwise they are derived here.
[[nodiscard]] std::vector<std::size_t> critical_neighborhood_order(std::span<const PendingTransfer> pending,
                                                                   std::uint16_t tile_count,
                                                                   const MaterializedSchedule& best,
                                                                   const PhaseDependencies* dependencies = nullptr);

// Per transfer, whether it is in the critical neighbourhood of `best`: the
// critical chain (the placement ending last, ties to the higher index, and
// its blocking transfers) and, on every tile, the transfers within ⌊√d⌋
// entries of a critical one in the tile's list of d transfers in current
// order, a transfer naming the tile twice being listed once.
[[nodiscard]] std::vector<bool> critical_neighborhood(std::span<const PendingTransfer> pending,
                                                      std::uint16_t tile_count, const MaterializedSchedule& best);

}  // namespace oxu::codegen::order
