#pragma once
// Random: the generator's deterministic pseudo-random source, the project's
// SplitMix64, and the derivation of independent streams from one seed.

#include <cstdint>

#include "oxu/exchange/split_mix.hpp"

namespace oxu::snapshot_gen {

using Random = exchange::SplitMix64;

// An independent seed for stream `index` of the run seeded with `seed`.
[[nodiscard]] inline std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t index) {
  Random mixer(seed ^ (index * 0xD1B54A32D192ED03ULL));
  mixer.next();
  return mixer.next();
}

}  // namespace oxu::snapshot_gen
