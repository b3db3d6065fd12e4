#pragma once
// Waves of transfers that share no tile: a placement order that starts the
// search far from the production order. Every transfer gets the first wave
// in which none of its tiles sends (its source and a Paired64 partner) or
// receives (its destinations) yet; longer transfers choose first, so that
// a wave holds transfers of similar length. The order lists the waves one
// after the other, each transfer as soon as its memory dependencies allow
// (lowest wave first, then lowest index), so it is always topological.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oxu/codegen/pending_transfer.hpp"
#include "oxu/codegen/phase_dependencies.hpp"

namespace oxu::explore {

// The wave of each transfer.
[[nodiscard]] std::vector<std::size_t> transfer_waves(std::span<const codegen::PendingTransfer> pending,
                                                      std::uint16_t tile_count);

// The transfers in wave order, kept topological.
[[nodiscard]] std::vector<std::size_t> wave_order(std::span<const codegen::PendingTransfer> pending,
                                                  std::uint16_t tile_count,
                                                  const codegen::PhaseDependencies& dependencies);

}  // namespace oxu::explore
