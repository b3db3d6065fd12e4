/*
 * Checks wave assignment and wave order on a hand-made four-transfer phase traced by hand. It then
 * checks 50 random phases for two things: no tile sends twice or receives twice within a wave, and
 * the order respects every dependency. The transfer helper builds a Word32 transfer with one
 * source address and every destination at the same address.
 */
#include "wave_order.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "chain_random.hpp"

namespace oxu::explore {
namespace {

using codegen::PendingTransfer;

PendingTransfer transfer(std::uint16_t source, std::vector<std::uint16_t> destinations, std::uint32_t words) {
  PendingTransfer made;
  made.source = source;
  made.source_addresses = {0};
  for (const std::uint16_t tile : destinations) made.destinations.emplace_back(tile, 0x1000);
  made.words = words;
  made.width = codegen::ExchangeItemWidth::Word32;
  return made;
}

TEST(WaveOrder, LongerTransfersChooseFirstAndShareNoTileInAWave) {
  // 0 and 1 both send from tile 0; 2 receives on tile 1 like 0; 3 is free.
  const std::vector<PendingTransfer> pending{transfer(0, {1}, 10), transfer(0, {2}, 50), transfer(3, {1}, 20),
                                             transfer(4, {5, 6}, 5)};
  // Visited by length as 1, 2, 0, 3. Transfers 1, 2 and 3 get wave 0, while 0 finds tile 0 sending
  // and tile 1 receiving in wave 0 and takes wave 1.
  EXPECT_EQ(transfer_waves(pending, 8), (std::vector<std::size_t>{1, 0, 0, 0}));
  const codegen::PhaseDependencies none = codegen::PhaseDependencies::from_pairs({}, 4);
  // With no dependencies the order is by (wave, index): 1, 2 and 3 from wave 0, then 0.
  EXPECT_EQ(wave_order(pending, 8, none), (std::vector<std::size_t>{1, 2, 3, 0}));
}

TEST(WaveOrder, RandomPhasesGiveTopologicalOrdersOfConflictFreeWaves) {
  ChainRandom random(3, 1);
  for (int round = 0; round < 50; ++round) {
    // Between 1 and 60 transfers on 12 tiles, so conflicts are frequent.
    const std::size_t count = 1 + random.below(60);
    std::vector<PendingTransfer> pending;
    for (std::size_t t = 0; t < count; ++t) {
      std::set<std::uint16_t> destinations;
      const std::size_t fan = 1 + random.below(3);
      while (destinations.size() < fan) destinations.insert(static_cast<std::uint16_t>(random.below(12)));
      pending.push_back(transfer(static_cast<std::uint16_t>(random.below(12)), {destinations.begin(), destinations.end()},
                                 static_cast<std::uint32_t>(1 + random.below(100))));
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t t = 1; t < count; ++t) {
      // Pairs always go from a lower to a higher index, so the graph is acyclic; they are then
      // sorted and deduplicated.
      if (random.below(4) == 0) pairs.emplace_back(random.below(t), t);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    const codegen::PhaseDependencies dependencies = codegen::PhaseDependencies::from_pairs(pairs, count);

    const std::vector<std::size_t> waves = transfer_waves(pending, 12);
    std::map<std::pair<std::size_t, std::uint16_t>, int> senders;
    std::map<std::pair<std::size_t, std::uint16_t>, int> receivers;
    for (std::size_t t = 0; t < count; ++t) {
      // Counts each (wave, tile) use; a second sender or receiver on the same tile in one wave
      // fails the check.
      const std::pair<std::size_t, std::uint16_t> sender(waves[t], pending[t].source);
      EXPECT_EQ(++senders[sender], 1) << "round " << round;
      for (const auto& destination : pending[t].destinations) {
        const std::pair<std::size_t, std::uint16_t> receiver(waves[t], destination.first);
        EXPECT_EQ(++receivers[receiver], 1) << "round " << round;
      }
    }
    const std::vector<std::size_t> order = wave_order(pending, 12, dependencies);
    ASSERT_EQ(order.size(), count);
    std::vector<std::size_t> position(count, count);
    for (std::size_t p = 0; p < count; ++p) position[order[p]] = p;
    // Every dependency pair must keep its earlier transfer first in the order.
    for (const auto& [earlier, later] : pairs) EXPECT_LT(position[earlier], position[later]) << "round " << round;
  }
}

}  // namespace
}  // namespace oxu::explore
