// take_fresh_head against the statement in its header, on random queues
// whose current keys drift as a schedule's do: mostly less urgent, now and
// then more urgent (a tile's ready cycle moving back), with entries leaving
// and arriving between selections, and queues large and stale enough to
// rebuild.

#include "lazy_ready_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "oxu/testing/split_mix.hpp"

namespace oxu::codegen {
namespace {

// Keys are a priority above a unique id, so that they are distinct.
constexpr int kIdBits = 20;
std::uint64_t id_of(std::uint64_t key) { return key & ((std::uint64_t{1} << kIdBits) - 1); }
std::uint64_t key_of(std::uint64_t priority, std::uint64_t id) { return (priority << kIdBits) | id; }

// The statement: one selection on plain (stored, current) pairs by id.
struct Model {
  struct Entry {
    std::uint64_t stored;
    std::uint64_t current;
  };
  std::map<std::uint64_t, Entry> entries;  // by id

  // The key taken, and whether the selection rebuilt the queue.
  std::pair<std::uint64_t, bool> select() {
    std::optional<std::uint64_t> best;  // greatest min(stored, current)
    for (const auto& [id, entry] : entries) {
      const std::uint64_t e = std::min(entry.stored, entry.current);
      if (!best || e > *best) best = e;
    }
    std::size_t stale = 0;
    for (const auto& [id, entry] : entries) stale += entry.stored != entry.current && entry.stored >= *best ? 1 : 0;
    std::uint64_t taken = 0;
    const bool rebuilt = ready_queue_needs_rebuild(entries.size(), stale);
    if (rebuilt) {
      for (auto& [id, entry] : entries) {
        entry.stored = entry.current;
        taken = std::max(taken, entry.current);
      }
    } else {
      for (auto& [id, entry] : entries) {
        if (entry.stored > *best) entry.stored = entry.current;
      }
      taken = entries.at(id_of(*best)).current;
    }
    entries.erase(id_of(taken));
    return {taken, rebuilt};
  }
};

TEST(LazyReadyQueueTest, TakesWhatTheStatementSays) {
  oxu::testing::SplitMix64 random(19);
  std::size_t rebuilds = 0;
  std::size_t more_urgent = 0;
  for (int trial = 0; trial < 30; ++trial) {
    Model model;
    QuaternaryHeap<std::uint64_t> queue;
    std::map<std::uint64_t, std::uint64_t> current;  // by id, what the queue's callback reads
    std::uint64_t next_id = 0;
    const std::uint32_t spread = random.between(4, 400);
    const auto arrive = [&](std::uint64_t floor) {
      const std::uint64_t id = next_id++;
      const std::uint64_t key = key_of(floor + random.below32(spread), id);
      queue.push(key);
      model.entries[id] = {key, key};
      current[id] = key;
    };
    const std::uint32_t size = trial % 3 == 0 ? random.between(2, 60) : random.between(128, 1500);
    for (std::uint32_t i = 0; i < size; ++i) arrive(1000);

    for (int step = 0; step < 400 && !model.entries.empty(); ++step) {
      // Drift: a share of the entries becomes less urgent, a few more urgent.
      const std::uint32_t drifting = random.percent(10) ? 100 : random.between(0, 30);
      for (auto& [id, entry] : model.entries) {
        if (!random.percent(drifting)) continue;
        const std::uint64_t priority = entry.current >> kIdBits;
        const bool up = random.percent(5);
        more_urgent += up ? 1 : 0;
        const std::uint64_t moved = up ? priority + random.between(1, 40) : priority - std::min<std::uint64_t>(
                                                                                           priority, random.between(1, 40));
        entry.current = key_of(moved, id);
        current[id] = entry.current;
      }
      const auto [expected, rebuilt] = model.select();
      rebuilds += rebuilt ? 1 : 0;
      const std::uint64_t taken =
          take_fresh_head(queue, [&](std::uint64_t stored) { return current.at(id_of(stored)); });
      ASSERT_EQ(taken, expected) << "trial " << trial << " step " << step << " rebuilt " << rebuilt;
      current.erase(id_of(taken));
      // The queue's stored keys are the model's.
      std::vector<std::uint64_t> held = queue.take_all();
      std::sort(held.begin(), held.end());
      std::vector<std::uint64_t> stored;
      for (const auto& [id, entry] : model.entries) stored.push_back(entry.stored);
      std::sort(stored.begin(), stored.end());
      ASSERT_EQ(held, stored) << "trial " << trial << " step " << step;
      for (const std::uint64_t key : held) queue.push(key);
      if (random.percent(30)) arrive(expected >> kIdBits);
    }
  }
  // The cases the statement distinguishes did occur.
  EXPECT_GT(rebuilds, 10U);
  EXPECT_GT(more_urgent, 100U);
}

}  // namespace
}  // namespace oxu::codegen
