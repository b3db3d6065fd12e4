/*
 * Maps each transfer below transfers to the first place it takes in order; transfers that are
 * absent keep kNoPosition.
 */
#include "oxu/codegen/order/positions.hpp"

namespace oxu::codegen::order {

std::vector<std::size_t> positions_in(std::span<const std::size_t> order, std::size_t transfers) {
  std::vector<std::size_t> positions(transfers, kNoPosition);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t transfer = order[i];
    if (transfer < transfers && positions[transfer] == kNoPosition) positions[transfer] = i;
  }
  return positions;
}

}  // namespace oxu::codegen::order
