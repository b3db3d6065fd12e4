#pragma once
// The position of each transfer in an order of the phase's transfers, as the
// ordering heuristics look it up.

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace oxu::codegen::order {

inline constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();

// Position of every transfer in `order`; kNoPosition for one missing from it.
// Entries at or beyond `transfers` are ignored; a repeated entry keeps its
// first position.
[[nodiscard]] std::vector<std::size_t> positions_in(std::span<const std::size_t> order, std::size_t transfers);

}  // namespace oxu::codegen::order
