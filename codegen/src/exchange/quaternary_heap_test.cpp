// QuaternaryHeap against a sorted multiset: the same operations must yield
// the same keys, and with equal keys the yield is still a valid order.

#include "quaternary_heap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "oxu/testing/split_mix.hpp"

namespace oxu::codegen {
namespace {

TEST(QuaternaryHeapTest, FollowsAMultisetThroughRandomOperations) {
  oxu::testing::SplitMix64 random(5);
  QuaternaryHeap<std::uint64_t> heap;
  std::multiset<std::uint64_t, std::greater<>> plain;
  std::uint64_t next_id = 0;
  // Distinct keys, as the queues use them: a priority above a unique id.
  const auto fresh = [&] { return (std::uint64_t{random.below32(64)} << 32) | next_id++; };
  for (int step = 0; step < 20000; ++step) {
    const std::uint32_t operation = random.below32(40);
    if (operation < 18) {
      const std::uint64_t key = fresh();
      heap.push(key);
      plain.insert(key);
    } else if (operation < 30) {
      if (!heap.empty()) {
        ASSERT_EQ(heap.pop(), *plain.begin());
        plain.erase(plain.begin());
      }
    } else if (operation < 39) {
      if (!heap.empty()) {
        const std::uint64_t key = fresh();
        plain.erase(plain.begin());
        plain.insert(key);
        heap.replace_top(key);
      }
    } else {
      // Every key's priority changes; the ids keep them distinct.
      const std::uint64_t shift = random.below32(8);
      heap.rekey_all([&](std::uint64_t& key) { key ^= shift << 32; });
      std::multiset<std::uint64_t, std::greater<>> rekeyed;
      for (const std::uint64_t key : plain) rekeyed.insert(key ^ (shift << 32));
      plain = std::move(rekeyed);
    }
    ASSERT_EQ(heap.size(), plain.size());
    if (!heap.empty()) {
      ASSERT_EQ(heap.top(), *plain.begin()) << "step " << step;
    }
  }
}

// Keys that compare equal but differ: the heap yields them in some order
// that depends on its layout, which is why the queues keep their keys
// distinct. Each is yielded exactly once and never before a greater key.
struct Entry {
  std::uint32_t priority = 0;
  std::uint32_t id = 0;
  friend bool operator<(const Entry& a, const Entry& b) { return a.priority < b.priority; }
};

TEST(QuaternaryHeapTest, EqualKeysAreYieldedOnceEachAndInOrder) {
  oxu::testing::SplitMix64 random(9);
  QuaternaryHeap<Entry> heap;
  constexpr std::uint32_t kEntries = 500;
  for (std::uint32_t id = 0; id < kEntries; ++id) heap.push(Entry{random.below32(4), id});
  std::vector<bool> seen(kEntries, false);
  std::uint32_t last = UINT32_MAX;
  while (!heap.empty()) {
    const Entry entry = heap.pop();
    EXPECT_LE(entry.priority, last);
    EXPECT_FALSE(seen[entry.id]);
    seen[entry.id] = true;
    last = entry.priority;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kEntries);
}

}  // namespace
}  // namespace oxu::codegen
