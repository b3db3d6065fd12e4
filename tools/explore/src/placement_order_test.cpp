/*
 * Checks that PlacementOrder's bounds follow the dependency neighbours, on a small graph traced
 * move by move, and that 2000 random moves within those bounds keep the order topological and
 * positions consistent. It also checks that a ChainRandom stream depends only on its seed and
 * chain.
 */
#include "placement_order.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "chain_random.hpp"

namespace oxu::explore {
namespace {

using codegen::PhaseDependencies;

// Builds the inverse of the order and requires every successor to stand strictly after its
// transfer.
bool topological(std::span<const std::size_t> order, const PhaseDependencies& dependencies) {
  std::vector<std::size_t> position(order.size());
  for (std::size_t p = 0; p < order.size(); ++p) position[order[p]] = p;
  for (std::size_t t = 0; t < order.size(); ++t) {
    for (const std::size_t s : dependencies.successors(t)) {
      if (position[s] <= position[t]) return false;
    }
  }
  return true;
}

TEST(PlacementOrder, BoundsFollowTheNeighboursInTheOrder) {
  // 0 -> 2 -> 4; 1 and 3 are free.
  const std::vector<std::pair<std::size_t, std::size_t>> pairs{{0, 2}, {2, 4}};
  const PhaseDependencies dependencies = PhaseDependencies::from_pairs(pairs, 5);
  PlacementOrder order({0, 1, 2, 3, 4}, dependencies);
  // Transfer 2's predecessor 0 is at position 0 and its successor 4 at position 4, giving bounds 1
  // and 3.
  EXPECT_EQ(order.earliest(2), 1U);
  EXPECT_EQ(order.latest(2), 3U);
  EXPECT_EQ(order.earliest(1), 0U);
  EXPECT_EQ(order.latest(1), 4U);
  // Rotating positions 1..2 gives {0, 2, 1, 3, 4}, which puts transfer 1 at position 2.
  order.move(2, 1);
  EXPECT_EQ(std::vector<std::size_t>(order.transfers().begin(), order.transfers().end()),
            (std::vector<std::size_t>{0, 2, 1, 3, 4}));
  EXPECT_EQ(order.position(1), 2U);
  // Moving 1 from position 2 to 4 shifts 3 and 4 left by one.
  order.move(1, 4);
  EXPECT_EQ(std::vector<std::size_t>(order.transfers().begin(), order.transfers().end()),
            (std::vector<std::size_t>{0, 2, 3, 4, 1}));
  EXPECT_EQ(order.latest(2), 2U);  // just before 4
}

TEST(PlacementOrder, RandomMovesWithinTheBoundsKeepTheOrderTopological) {
  // A chain and a fan over 40 transfers.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  // A chain 0 -> 3 -> ... -> 39 and a fan from 1 to 20, 25, 30 and 35.
  for (std::size_t t = 0; t + 3 < 40; t += 3) pairs.emplace_back(t, t + 3);
  for (std::size_t t = 20; t < 40; t += 5) pairs.emplace_back(1, t);
  std::sort(pairs.begin(), pairs.end());
  const PhaseDependencies dependencies = PhaseDependencies::from_pairs(pairs, 40);
  std::vector<std::size_t> start(40);
  for (std::size_t t = 0; t < 40; ++t) start[t] = t;
  // Every pair goes from a lower to a higher index, so the identity order is topological.
  PlacementOrder order(start, dependencies);
  ChainRandom random(7, 0);
  for (int step = 0; step < 2000; ++step) {
    const std::size_t transfer = random.below(40);
    const std::size_t earliest = order.earliest(transfer);
    const std::size_t latest = order.latest(transfer);
    ASSERT_LE(earliest, order.position(transfer));
    ASSERT_GE(latest, order.position(transfer));
    // Picks uniformly in [earliest, latest], the current position included, so some steps move
    // nothing.
    order.move(transfer, earliest + random.below(latest - earliest + 1));
    ASSERT_TRUE(topological(order.transfers(), dependencies)) << "step " << step;
    // Checks that positions_ stays the inverse of the order after every move.
    for (std::size_t p = 0; p < 40; ++p) ASSERT_EQ(order.position(order.transfers()[p]), p);
  }
}

TEST(ChainRandom, StreamsDependOnSeedAndChainOnly) {
  ChainRandom a(1, 2);
  ChainRandom b(1, 2);
  ChainRandom other_chain(1, 3);
  ChainRandom other_seed(2, 2);
  const std::uint64_t first = a.next();
  // The same seed and chain give the same stream, and changing either one changes the first value.
  EXPECT_EQ(first, b.next());
  EXPECT_NE(first, other_chain.next());
  EXPECT_NE(first, other_seed.next());
  for (int i = 0; i < 1000; ++i) EXPECT_LT(a.below(7), 7U);
}

}  // namespace
}  // namespace oxu::explore
