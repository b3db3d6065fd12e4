#pragma once
// A 64-bit digest of everything a scheduled phase holds, so that two builds
// can be compared byte for byte on phases too large to print.

#include <cstdint>

#include "oxu/codegen/scheduling_pipeline.hpp"

namespace oxu::probe {

// FNV-1a over every field of the phase, per-tile vectors with their lengths.
[[nodiscard]] std::uint64_t phase_digest(const codegen::PhysicalExchangePhase& phase);

}  // namespace oxu::probe
