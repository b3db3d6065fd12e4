#include "transfer_route.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "oxu/codegen/order_placement.hpp"
#include "testing/test_phase.hpp"

namespace oxu::codegen {
namespace {

constexpr std::uint16_t kTiles = 8;

using testing::word32_transfer;

// Every order placed with the phase's routes built once gives what it gives
// with routes that each placement builds for itself: the same schedule, or
// the same error at the same step.
void expect_same_placements(const testing::TestPhase& phase, const std::vector<std::vector<std::size_t>>& orders) {
  const PhaseContext own = phase.context();
  const TransferRoutes routes = TransferRoutes::build(own);
  PhaseContext shared = own;
  shared.routes = &routes;
  for (const std::vector<std::size_t>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    const auto built = materialize_schedule_order(own, order, AlignmentValidation::Deferred);
    const auto reused = materialize_schedule_order(shared, order, AlignmentValidation::Deferred);
    ASSERT_EQ(built.has_value(), reused.has_value());
    if (!built) {
      EXPECT_EQ(built.error(), reused.error());
      continue;
    }
    EXPECT_EQ(built->activities, reused->activities);
    EXPECT_EQ(built->placements, reused->placements);
    EXPECT_EQ(built->horizon, reused->horizon);
  }
}

TEST(TransferRoutesTest, RoutesBuiltOncePlaceAsRoutesBuiltPerPlacement) {
  // Point-to-point, multicast and two sends from one tile.
  const testing::TestPhase phase({word32_transfer(0, {0x100}, {{1, 0x100}}, 16),
                                  word32_transfer(2, {0x100}, {{3, 0x1000}, {4, 0x1000}}, 32),
                                  word32_transfer(2, {0x4000}, {{5, 0x100}, {6, 0x100}}, 8),
                                  word32_transfer(7, {0x100}, {{0, 0x2000}, {1, 0x2000}, {3, 0x8000}}, 24)},
                                 kTiles);
  expect_same_placements(phase, {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}});
}

TEST(TransferRoutesTest, ARouteThatCannotBeBuiltIsKeptAsItsError) {
  // Transfer 1's first destination address is not word-aligned: its route
  // fails, and so does every placement when it reaches transfer 1.
  const testing::TestPhase phase(
      {word32_transfer(0, {0x100}, {{1, 0x100}, {2, 0x100}}, 16), word32_transfer(3, {0x100}, {{4, 0x102}, {5, 0x100}}, 8)},
      kTiles);
  const TransferRoutes routes = TransferRoutes::build(phase.context());
  EXPECT_TRUE(routes.of(0).has_value());
  EXPECT_FALSE(routes.of(1).has_value());
  expect_same_placements(phase, {{0, 1}, {1, 0}});
}

}  // namespace
}  // namespace oxu::codegen
