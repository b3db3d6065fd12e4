#include "repair_key.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "oxu/codegen/order/positions.hpp"
#include "oxu/testing/split_mix.hpp"

namespace oxu::codegen::order {
namespace {

// The key's order and equality are the rank's, pair by pair.
void expect_same_order(const RepairReady& a, const RepairReady& b) {
  const RepairKey x = RepairKey::of(a);
  const RepairKey y = RepairKey::of(b);
  EXPECT_EQ(x < y, a < b) << "start " << a.earliest_start << "/" << b.earliest_start << " transfer " << a.transfer
                          << "/" << b.transfer;
  EXPECT_EQ(y < x, b < a);
  EXPECT_EQ(x == y, a == b);
}

// Each field on its own decides against every later one, at the edges of
// its range: the extremes of the start and the work, the top of the 32-bit
// index, and a transfer missing from the current order (no position), which
// ranks after every placed one.
TEST(RepairKeyTest, OrdersAsTheRankFieldByField) {
  constexpr std::uint32_t kMaxStart = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t kMaxWork = std::numeric_limits<std::uint64_t>::max();
  constexpr std::size_t kLastIndex = 0xFFFFFFFE;
  const std::size_t missing_bucket = kNoPosition / 65535;
  const struct {
    const char* field;
    RepairReady better;
    RepairReady worse;
  } cases[] = {
      {"earliest_start", {0, 9, 0, false, 0, 9, 9}, {kMaxStart, 0, 5, true, kMaxWork, 0, 0}},
      {"bucket", {6, 0, 0, false, 0, 9, 9}, {6, 65535, 5, true, kMaxWork, 0, 0}},
      {"continuity", {6, 1, 2, false, 0, 9, 9}, {6, 1, 1, true, kMaxWork, 0, 0}},
      {"in_neighborhood", {6, 1, 1, true, 0, 9, 9}, {6, 1, 1, false, kMaxWork, 0, 0}},
      {"endpoint_work", {6, 1, 1, true, kMaxWork, 9, 9}, {6, 1, 1, true, kMaxWork - 1, 0, 0}},
      {"position", {6, 1, 1, true, 99, 0, kLastIndex}, {6, 1, 1, true, 99, kLastIndex, 0}},
      {"transfer", {6, 1, 1, true, 99, 1, 0}, {6, 1, 1, true, 99, 1, kLastIndex}},
      {"placed before missing", {6, 65535, 0, false, 0, kLastIndex, 9}, {6, missing_bucket, 5, true, 99, kNoPosition, 0}},
      {"missing, by index", {6, missing_bucket, 0, false, 0, kNoPosition, 3}, {6, missing_bucket, 0, false, 0, kNoPosition, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ASSERT_GT(c.better, c.worse);
    expect_same_order(c.better, c.worse);
    EXPECT_EQ(RepairKey::of(c.better).transfer(), c.better.transfer);
    EXPECT_EQ(RepairKey::of(c.worse).transfer(), c.worse.transfer);
  }
}

// Random ranks drawn from small ranges, so that most pairs tie on several
// leading fields and are decided late.
TEST(RepairKeyTest, OrdersAsTheRankOnRandomPairs) {
  oxu::testing::SplitMix64 random(21);
  const auto draw = [&] {
    RepairReady ready;
    ready.earliest_start = random.below32(3);
    ready.position = random.percent(5) ? kNoPosition : random.below32(9);
    ready.bucket = ready.position / 3;
    ready.continuity = random.below32(3);
    ready.in_neighborhood = random.percent(50);
    ready.endpoint_work = random.below32(3);
    ready.transfer = random.below32(4);
    return ready;
  };
  std::vector<RepairReady> values;
  for (int i = 0; i < 300; ++i) values.push_back(draw());
  for (const RepairReady& a : values) {
    for (const RepairReady& b : values) expect_same_order(a, b);
  }
}

}  // namespace
}  // namespace oxu::codegen::order
