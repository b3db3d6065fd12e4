/*
 * Keeps order_ and positions_ as inverse permutations, so position and the bounds read positions
 * directly. earliest and latest scan only the transfer's own predecessors and successors. move
 * rotates the slice between the old and new positions and then refreshes only that slice's
 * positions.
 */
#include "placement_order.hpp"

#include <algorithm>

namespace oxu::explore {

PlacementOrder::PlacementOrder(std::vector<std::size_t> order, const codegen::PhaseDependencies& dependencies)
    : order_(std::move(order)), positions_(order_.size(), 0), dependencies_(&dependencies) {
  // Builds the inverse: positions_[order_[p]] == p for every p.
  for (std::size_t p = 0; p < order_.size(); ++p) positions_[order_[p]] = p;
}

std::size_t PlacementOrder::earliest(std::size_t transfer) const {
  std::size_t earliest = 0;
  for (const std::size_t p : dependencies_->predecessors(transfer)) earliest = std::max(earliest, positions_[p] + 1);
  return earliest;
}

std::size_t PlacementOrder::latest(std::size_t transfer) const {
  std::size_t latest = order_.size() - 1;
  // A successor stands after the transfer in a topological order, so its position is at least 1
  // and the subtraction cannot wrap.
  for (const std::size_t s : dependencies_->successors(transfer)) latest = std::min(latest, positions_[s] - 1);
  return latest;
}

void PlacementOrder::move(std::size_t transfer, std::size_t to) {
  const std::size_t from = positions_[transfer];
  const auto first = order_.begin();
  if (to < from) {
    std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                first + static_cast<std::ptrdiff_t>(from) + 1);
  } else if (to > from) {
    std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                first + static_cast<std::ptrdiff_t>(to) + 1);
  }
  // Only transfers between from and to moved, so only their positions need refreshing.
  for (std::size_t p = std::min(from, to); p <= std::max(from, to); ++p) positions_[order_[p]] = p;
}

}  // namespace oxu::explore
