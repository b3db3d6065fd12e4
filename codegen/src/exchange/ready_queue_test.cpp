// The greedy scheduler's fast queue against the plain form of its order: a
// binary heap of ReadyTransfer entries compared field by field. Both key
// packings are checked: the general one and the one-word form for phases
// whose endpoint work never changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "oxu/testing/split_mix.hpp"
#include "quaternary_heap.hpp"
#include "ready_key.hpp"
#include "testing/test_phase.hpp"

namespace oxu::codegen {
namespace {

// Transfers with few distinct destination counts, item counts and sources,
// so that the static fields tie often and the index has to decide.
std::vector<PendingTransfer> random_transfers(oxu::testing::SplitMix64& random, std::size_t count) {
  std::vector<PendingTransfer> transfers;
  for (std::size_t t = 0; t < count; ++t) {
    testing::Destinations destinations;
    const std::uint32_t destination_count = random.between(1, 3);
    for (std::uint32_t d = 0; d < destination_count; ++d) destinations.emplace_back(static_cast<std::uint16_t>(d), 0);
    PendingTransfer transfer = testing::word32_transfer(static_cast<std::uint16_t>(random.below32(4)), {0},
                                                        std::move(destinations), random.between(1, 3) * 2);
    if (random.percent(30)) transfer.width = ExchangeItemWidth::Paired64;
    transfers.push_back(std::move(transfer));
  }
  return transfers;
}

// Endpoint work from a small range (many ties) and from the edges.
std::uint64_t draw_work(oxu::testing::SplitMix64& random) {
  if (random.percent(10)) return 0xFFFFFFFFFFFFFFFFULL - random.below32(2);
  if (random.percent(10)) return (std::uint64_t{random.below32(3)} << 32) | random.below32(2);
  return random.below32(4);
}

// The two packings behind one interface: the work an entry may carry is
// any value for ReadyKeys and the transfer's own fixed work for
// FixedWorkKeys.
struct GeneralKeys {
  explicit GeneralKeys(std::span<const PendingTransfer> pending, oxu::testing::SplitMix64&) : keys(pending) {}
  std::uint64_t work_of(std::size_t, oxu::testing::SplitMix64& random) const { return draw_work(random); }
  ReadyKeys keys;
};

struct FixedKeys {
  FixedKeys(std::span<const PendingTransfer> pending, oxu::testing::SplitMix64& random)
      : work(fixed_work(pending.size(), random)), keys(pending, work) {}
  static std::vector<std::uint64_t> fixed_work(std::size_t count, oxu::testing::SplitMix64& random) {
    std::vector<std::uint64_t> work;
    for (std::size_t t = 0; t < count; ++t) work.push_back(draw_work(random));
    return work;
  }
  std::uint64_t work_of(std::size_t t, oxu::testing::SplitMix64&) const { return work[t]; }
  std::vector<std::uint64_t> work;
  FixedWorkKeys keys;
};

template <typename Packing>
class ReadyKeyTest : public ::testing::Test {};
using Packings = ::testing::Types<GeneralKeys, FixedKeys>;
TYPED_TEST_SUITE(ReadyKeyTest, Packings);

TYPED_TEST(ReadyKeyTest, PackedOrderIsTheEntryOrder) {
  oxu::testing::SplitMix64 random(7);
  const std::vector<PendingTransfer> pending = random_transfers(random, 200);
  const TypeParam packing(pending, random);
  const auto& keys = packing.keys;
  const auto draw_cycle = [&] { return random.percent(10) ? 0xFFFFFFFFU - random.below32(2) : random.below32(4); };
  for (int round = 0; round < 100000; ++round) {
    const std::size_t ta = random.below32(200);
    const std::size_t tb = random.below32(200);
    const auto a = keys.pack(draw_cycle(), packing.work_of(ta, random), ta);
    const auto b = keys.pack(draw_cycle(), packing.work_of(tb, random), tb);
    const ReadyTransfer ea = keys.unpack(a, pending);
    const ReadyTransfer eb = keys.unpack(b, pending);
    ASSERT_EQ(ea.transfer, ta);
    ASSERT_EQ(keys.pack(ea.ready_cycle, ea.endpoint_work, ea.transfer), a);
    ASSERT_EQ(a < b, ea < eb) << "transfers " << ta << " and " << tb;
    ASSERT_EQ(b < a, eb < ea) << "transfers " << ta << " and " << tb;
  }
}

// The plain form: a binary heap of entries.
class PlainQueue {
 public:
  void push(const ReadyTransfer& entry) {
    heap_.push_back(entry);
    std::push_heap(heap_.begin(), heap_.end());
  }
  const ReadyTransfer& top() const { return heap_.front(); }
  void pop() {
    std::pop_heap(heap_.begin(), heap_.end());
    heap_.pop_back();
  }
  void replace_top(const ReadyTransfer& entry) {
    pop();
    push(entry);
  }
  template <typename F>
  void rekey_all(F&& rekey) {
    for (ReadyTransfer& entry : heap_) rekey(entry);
    std::make_heap(heap_.begin(), heap_.end());
  }
  std::size_t size() const { return heap_.size(); }

 private:
  std::vector<ReadyTransfer> heap_;
};

TYPED_TEST(ReadyKeyTest, QueueYieldsWhatThePlainHeapYields) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    oxu::testing::SplitMix64 random(seed);
    const std::vector<PendingTransfer> pending = random_transfers(random, 300);
    const TypeParam packing(pending, random);
    const auto& keys = packing.keys;
    using Key = typename std::remove_cvref_t<decltype(keys)>::Key;
    QuaternaryHeap<Key> fast;
    PlainQueue plain;
    std::vector<bool> queued(pending.size(), false);
    // Each transfer is queued at most once at a time, as in the scheduler.
    const auto push_some = [&](std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t t = random.below32(static_cast<std::uint32_t>(pending.size()));
        if (queued[t]) continue;
        queued[t] = true;
        const Key key = keys.pack(random.below32(50), packing.work_of(t, random), t);
        fast.push(key);
        plain.push(keys.unpack(key, pending));
      }
    };
    push_some(150);
    for (int step = 0; step < 3000 && plain.size() > 0; ++step) {
      ASSERT_EQ(fast.size(), plain.size());
      ASSERT_EQ(keys.unpack(fast.top(), pending), plain.top()) << "seed " << seed << " step " << step;
      const std::uint32_t action = random.below32(100);
      if (action < 50) {
        // A stale head refreshed in place, later or (rarely) earlier.
        ReadyTransfer entry = plain.top();
        entry.ready_cycle = random.percent(90) ? entry.ready_cycle + random.below32(20) : random.below32(50);
        plain.replace_top(entry);
        fast.replace_top(keys.pack(entry.ready_cycle, entry.endpoint_work, entry.transfer));
      } else if (action < 80) {
        queued[plain.top().transfer] = false;
        plain.pop();
        fast.pop();
        push_some(random.below32(3));
      } else if (action < 83) {
        const std::uint64_t shift = random.below32(5);
        const auto rekey = [&](std::size_t t) { return static_cast<std::uint32_t>((t * 7 + shift) % 40); };
        plain.rekey_all([&](ReadyTransfer& entry) { entry.ready_cycle = rekey(entry.transfer); });
        fast.rekey_all([&](Key& key) {
          const std::size_t t = keys.transfer(key);
          key = keys.pack(rekey(t), keys.endpoint_work(key), t);
        });
      } else {
        push_some(2);
      }
    }
  }
}

}  // namespace
}  // namespace oxu::codegen
