#pragma once
// The greedy scheduler's queue entry and its order, apart from the public
// entry point (greedy_scheduler.hpp): the scheduler and its tests use them.

#include <cstddef>
#include <cstdint>

namespace oxu::codegen {

// The priority-queue entry of one ready transfer.
struct ReadyTransfer {
  std::uint64_t endpoint_work = 0;
  std::size_t destination_count = 0;
  std::size_t transfer = 0;
  std::uint32_t ready_cycle = 0;
  std::uint32_t items = 0;
  std::uint16_t source = 0;
  friend bool operator==(const ReadyTransfer&, const ReadyTransfer&) = default;
};

// Total order of the queue: `a < b` when b is the more urgent entry.
[[nodiscard]] bool operator<(const ReadyTransfer& a, const ReadyTransfer& b);

// Whether a queue of `entries` entries is rebuilt after `stale_heads` stale
// heads since the last placement.
[[nodiscard]] bool ready_queue_needs_rebuild(std::size_t entries, std::size_t stale_heads);

}  // namespace oxu::codegen
