#pragma once
// The random choices of one search chain: a splitmix64 stream seeded by the
// search's seed and the chain's number, the same on every machine and
// library (the standard distributions are not).

#include <cstddef>
#include <cstdint>

namespace oxu::explore {

class ChainRandom {
 public:
  ChainRandom(std::uint64_t seed, std::uint64_t chain) : state_(mix(seed ^ mix(chain + 0x632BE59BD9B4E019ULL))) {}

  std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    return mix(state_);
  }

  // A number below `bound` (which must not be 0), by the top bits of a
  // 64 × 64 → 128-bit product: a bias of at most bound / 2^64.
  std::size_t below(std::size_t bound) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::size_t>((static_cast<Wide>(next()) * bound) >> 64);
  }

 private:
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  std::uint64_t state_;
};

}  // namespace oxu::explore
