#pragma once
// A placement order that a search changes one move at a time and that stays
// a topological order of the phase's memory dependencies: a transfer never
// moves ahead of a transfer it depends on, nor behind one that depends on it.

#include <cstddef>
#include <span>
#include <vector>

#include "oxu/codegen/phase_dependencies.hpp"

namespace oxu::explore {

class PlacementOrder {
 public:
  // `order` must be a topological permutation of the transfers.
  PlacementOrder(std::vector<std::size_t> order, const codegen::PhaseDependencies& dependencies);

  [[nodiscard]] std::span<const std::size_t> transfers() const { return order_; }
  [[nodiscard]] std::size_t position(std::size_t transfer) const { return positions_[transfer]; }

  // The positions the transfer may move to: from just after its last
  // predecessor to just before its first successor.
  [[nodiscard]] std::size_t earliest(std::size_t transfer) const;
  [[nodiscard]] std::size_t latest(std::size_t transfer) const;

  // Moves the transfer to `to`, which must lie within [earliest, latest];
  // the transfers in between shift by one.
  void move(std::size_t transfer, std::size_t to);

 private:
  std::vector<std::size_t> order_;
  std::vector<std::size_t> positions_;
  const codegen::PhaseDependencies* dependencies_;
};

}  // namespace oxu::explore
