/*
 * Checks improve_pending_schedule on 8-tile test phases, always starting from the
 * deferred-alignment greedy schedule of the same phase. With zero or one transfer nothing changes
 * and no improvement is counted. On a mixed phase the kept schedule is never longer than the
 * greedy one, still orders every transfer and still finishes building.
 */
#include "oxu/codegen/neighborhood_improvement.hpp"

#include <gtest/gtest.h>

#include "oxu/codegen/greedy_scheduler.hpp"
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

TEST(ImprovePendingScheduleTest, NothingToImproveWithAtMostOneTransfer) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}}) {
    std::vector<PendingTransfer> pending;
    if (count == 1) pending.push_back(word32(0, 0, {{1, 0}}, 8));
    const auto phase = phase_of(pending);
    auto greedy = materialize_greedy_schedule_impl(phase.context(), AlignmentValidation::Deferred);
    ASSERT_TRUE(greedy.has_value());
    // Read before the greedy schedule is moved into the call.
    const std::uint32_t horizon = greedy->horizon;
    const ImprovementResult result = improve_pending_schedule(phase.context(), std::move(*greedy));
    EXPECT_EQ(result.neighborhood_improvements, 0U);
    EXPECT_EQ(result.initial_horizon_cycles, horizon);
    EXPECT_EQ(result.schedule.horizon, horizon);
  }
}

TEST(ImprovePendingScheduleTest, ResultIsNeverLongerThanTheGreedySchedule) {
  std::vector<PendingTransfer> pending;
  for (std::uint16_t i = 0; i < 40; ++i) {
    const auto source = static_cast<std::uint16_t>(i % kTiles);
    // For example i = 0 sends tile 0 to tile 1 and i = 8 sends tile 0 to tile 2. A pair landing on
    // one tile, such as i = 11 giving tile 3 twice, is skipped.
    const auto destination = static_cast<std::uint16_t>((i * 3 + 1 + i / kTiles) % kTiles);
    if (source == destination) continue;
    // Payloads cycle through 8, 21, 34, 47 and 60 words, and every destination address is
    // distinct.
    pending.push_back(word32(source, 0x1000 * (i % 4), {{destination, 0x80000 + 0x400 * i}}, 8 + 13 * (i % 5)));
  }
  const auto phase = phase_of(pending);
  auto greedy = materialize_greedy_schedule_impl(phase.context(), AlignmentValidation::Deferred);
  ASSERT_TRUE(greedy.has_value());
  const ImprovementResult result = improve_pending_schedule(phase.context(), std::move(*greedy));
  // Less-or-equal, since improvement may keep the greedy schedule unchanged.
  EXPECT_LE(result.schedule.horizon, result.initial_horizon_cycles);
  EXPECT_EQ(result.schedule.order.size(), phase.pending.size());
  // Finishing the builder shows the kept schedule still builds without error.
  EXPECT_TRUE(result.schedule.builder.finish().has_value());
}

}  // namespace
}  // namespace oxu::codegen
