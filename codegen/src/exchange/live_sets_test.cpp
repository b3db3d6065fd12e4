/*
 * Checks LiveElementRanges against a brute-force overlap test on a plain list under random inserts
 * and erases, and checks that LiveTransfers counts repeated inserts.
 */
#include "live_sets.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "oxu/testing/split_mix.hpp"

namespace oxu::codegen {
namespace {

// Random inserts and erases against a plain list of the live ranges: the
// answer for every query range must be the brute-force one.
TEST(LiveSetsTest, ElementRangesAgreeWithAPlainList) {
  testing::SplitMix64 random(11);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t keys = random.between(1, 24);
    LiveElementRanges live;
    live.reset(keys);
    std::vector<ElementRange> plain;
    for (int step = 0; step < 60; ++step) {
      if (!plain.empty() && random.percent(40)) {
        // Erases take a range from the list of live ones, so each erase undoes one earlier insert.
        const auto victim = static_cast<std::size_t>(random.below(plain.size()));
        live.erase(plain[victim]);
        plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(victim));
      } else {
        const std::uint32_t first = random.below32(keys);
        const ElementRange range{first, random.between(first, keys - 1)};
        live.insert(range);
        plain.push_back(range);
      }
      const std::uint32_t first = random.below32(keys);
      const ElementRange query{first, random.between(first, keys - 1)};
      const bool expected = std::any_of(plain.begin(), plain.end(), [&](const ElementRange& held) {
        // Closed ranges share an element exactly when each starts no later than the other ends.
        return held.first <= query.last && query.first <= held.last;
      });
      ASSERT_EQ(live.shares_element(query), expected) << "round " << round << " step " << step;
    }
  }
}

TEST(LiveSetsTest, TransfersCountRepeatedInserts) {
  LiveTransfers live;
  live.clear();
  EXPECT_FALSE(live.holds_other_than(3));
  live.insert(3);
  live.insert(3);
  EXPECT_FALSE(live.holds_other_than(3));
  EXPECT_TRUE(live.holds_other_than(4));
  live.insert(4);
  live.erase(3);
  EXPECT_TRUE(live.holds_other_than(3));
  live.erase(4);
  // Traced: after inserting 3, 3 and 4 and erasing 3 and 4, the list holds 3 with count 1 and a
  // total of 1, so nothing other than 3 is held, while 5 differs from it.
  EXPECT_FALSE(live.holds_other_than(3));  // one 3 is still live
  EXPECT_TRUE(live.holds_other_than(5));
  live.erase(3);
  EXPECT_FALSE(live.holds_other_than(5));
}

}  // namespace
}  // namespace oxu::codegen
