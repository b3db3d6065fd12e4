/*
 * Checks that materialize_schedule_order reports orders of the wrong length as overflow and orders
 * that are not topological as an invariant error. It also checks that a valid reordering still
 * starts a dependent transfer after its predecessor ends. Each transfer is a Word32 transfer with
 * one source address, on an 8-tile phase.
 */
#include "oxu/codegen/order_placement.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_phase.hpp"

namespace oxu::codegen {
namespace {

constexpr std::uint16_t kTiles = 8;

PendingTransfer word32(std::uint16_t source, std::uint32_t address, testing::Destinations destinations,
                       std::uint32_t words) {
  return testing::word32_transfer(source, {address}, std::move(destinations), words);
}

testing::TestPhase phase_of(std::vector<PendingTransfer> transfers) {
  return testing::TestPhase(std::move(transfers), kTiles);
}

TEST(MaterializeScheduleOrderTest, RejectsOrdersThatAreNotTopologicalPermutations) {
  // Transfer 1 reads what transfer 0 writes on tile 1.
  const auto phase =
      phase_of({word32(0, 0, {{1, 0x100}}, 8), word32(1, 0x100, {{2, 0}}, 8), word32(3, 0, {{4, 0}}, 8)});
  const auto not_topological = ExchangeLoweringError::invariant("exchange order is not a topological permutation");
  struct Case {
    const char* name;
    std::vector<std::size_t> order;
    ExchangeLoweringError error;
  };
  // "one too many" fails on its length before the repeated 2 is reached, so it reports overflow
  // rather than an order error.
  const Case cases[] = {
      {"one short", {0, 1}, ExchangeLoweringError::overflow()},
      {"one too many", {0, 1, 2, 2}, ExchangeLoweringError::overflow()},
      {"before its predecessor", {1, 0, 2}, not_topological},
      {"repeated", {0, 0, 1}, not_topological},
      {"out of range", {0, 1, 3}, not_topological},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(materialize_schedule_order(phase.context(), c.order, AlignmentValidation::Deferred),
              std::unexpected(c.error))
        << c.name;
  }
  // Transfer 2 shares nothing with the others, so it may go first. Transfer 1 must still start no
  // earlier than transfer 0 ends.
  const auto placed =
      materialize_schedule_order(phase.context(), std::vector<std::size_t>{2, 0, 1}, AlignmentValidation::Deferred);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(placed->order, (std::vector<std::size_t>{2, 0, 1}));
  EXPECT_EQ(placed->horizon, placed->builder.event_cycles());
  EXPECT_GE(placed->placements[1]->start_cycle, placed->placements[0]->end_cycle);
}

}  // namespace
}  // namespace oxu::codegen
