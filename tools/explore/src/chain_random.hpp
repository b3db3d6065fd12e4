#pragma once
// The random choices of one search chain: the project's SplitMix64, seeded
// by the search's seed and the chain's number, the same on every machine and
// library (the standard distributions are not).

#include <cstddef>
#include <cstdint>

#include "oxu/exchange/split_mix.hpp"

namespace oxu::explore {

class ChainRandom {
 public:
  ChainRandom(std::uint64_t seed, std::uint64_t chain)
      : stream_(exchange::SplitMix64::mix(seed ^ exchange::SplitMix64::mix(chain + 0x632BE59BD9B4E019ULL))) {}

  std::uint64_t next() { return stream_.next(); }

  // A number below `bound` (which must not be 0), by the top bits of a
  // 64 × 64 → 128-bit product: a bias of at most bound / 2^64, and one draw
  // per call (SplitMix64::below rejects, so it may draw more).
  std::size_t below(std::size_t bound) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::size_t>((static_cast<Wide>(next()) * bound) >> 64);
  }

 private:
  exchange::SplitMix64 stream_;
};

}  // namespace oxu::explore
