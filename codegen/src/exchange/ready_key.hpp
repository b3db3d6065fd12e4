#pragma once
// ReadyKey: the greedy scheduler's queue order packed into two machine words.
//
// The order of ReadyTransfer compares the ready cycle, then the endpoint
// work, then four fields that never change for a transfer (destination
// count, items, source tile, index). ReadyKeys ranks every transfer of the
// phase once by those four fields, so that a key is just (ready cycle,
// endpoint work, static rank) and two keys compare as two integers: the
// same order as ReadyTransfer's, at a fraction of the cost.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oxu/codegen/pending_transfer.hpp"
#include "ready_transfer.hpp"

namespace oxu::codegen {

struct ReadyKey {
  // Larger is more urgent: the complemented ready cycle and the upper half of
  // the endpoint work, then its lower half and the complemented static rank.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const ReadyKey&, const ReadyKey&) = default;
  friend bool operator<(const ReadyKey& a, const ReadyKey& b) {
    return a.high < b.high || (a.high == b.high && a.low < b.low);
  }
};

class ReadyKeys {
 public:
  using Key = ReadyKey;

  // Ranks the transfers of the phase; at most 2^32 of them.
  explicit ReadyKeys(std::span<const PendingTransfer> pending);

  [[nodiscard]] ReadyKey pack(std::uint32_t ready_cycle, std::uint64_t endpoint_work, std::size_t transfer) const {
    return ReadyKey{(std::uint64_t{~ready_cycle} << 32) | (endpoint_work >> 32),
                    (endpoint_work << 32) | std::uint64_t{~rank_of_[transfer]}};
  }
  [[nodiscard]] static std::uint32_t ready_cycle(const ReadyKey& key) {
    return ~static_cast<std::uint32_t>(key.high >> 32);
  }
  [[nodiscard]] std::uint64_t endpoint_work(const ReadyKey& key) const { return (key.high << 32) | (key.low >> 32); }
  [[nodiscard]] std::size_t transfer(const ReadyKey& key) const {
    return by_rank_[~static_cast<std::uint32_t>(key.low)];
  }

  // The entry the key stands for, in the form the order is defined on.
  [[nodiscard]] ReadyTransfer unpack(const ReadyKey& key, std::span<const PendingTransfer> pending) const;

 private:
  std::vector<std::uint32_t> rank_of_;  // per transfer; 0 is the most urgent
  std::vector<std::uint32_t> by_rank_;  // transfer of each rank
};

// The same order in one machine word for a phase without multicasts. There
// the endpoint work of a transfer never changes (the scheduler counts work
// down only when some transfer has several destinations), so it joins the
// static fields in the rank: a key is (ready cycle, rank).
class FixedWorkKeys {
 public:
  using Key = std::uint64_t;

  // `work` holds each transfer's endpoint work, fixed for the whole run.
  FixedWorkKeys(std::span<const PendingTransfer> pending, std::vector<std::uint64_t> work);

  [[nodiscard]] Key pack(std::uint32_t ready_cycle, std::uint64_t /*endpoint_work*/, std::size_t transfer) const {
    return (std::uint64_t{~ready_cycle} << 32) | std::uint64_t{~rank_of_[transfer]};
  }
  [[nodiscard]] static std::uint32_t ready_cycle(Key key) { return ~static_cast<std::uint32_t>(key >> 32); }
  [[nodiscard]] std::uint64_t endpoint_work(Key key) const { return work_[transfer(key)]; }
  [[nodiscard]] std::size_t transfer(Key key) const { return by_rank_[~static_cast<std::uint32_t>(key)]; }

  [[nodiscard]] ReadyTransfer unpack(Key key, std::span<const PendingTransfer> pending) const;

 private:
  std::vector<std::uint64_t> work_;     // per transfer
  std::vector<std::uint32_t> rank_of_;  // per transfer; 0 is the most urgent
  std::vector<std::uint32_t> by_rank_;  // transfer of each rank
};

}  // namespace oxu::codegen
