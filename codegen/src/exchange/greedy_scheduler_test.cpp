/*
 * Tests the greedy exchange scheduler and the ordering of its ready queue. The ReadyTransfer tests
 * exercise the urgency comparison and the queue-rebuild threshold directly. The scheduler tests
 * wrap transfers in a sixteen-tile TestPhase through Greedy. They run
 * materialize_greedy_schedule_impl with deferred alignment validation and then check the resulting
 * order, placements and horizon.
 */
#include "oxu/codegen/greedy_scheduler.hpp"

#include "ready_transfer.hpp"

#include <gtest/gtest.h>

#include "testing/test_phase.hpp"

namespace oxu::codegen {
namespace {

constexpr std::uint16_t kTiles = 16;

// Builds a 32-bit transfer with a single source address, so callers only name the tiles, addresses
// and word count.
PendingTransfer word32(std::uint16_t source, std::uint32_t source_address, testing::Destinations destinations,
                       std::uint32_t words) {
  return testing::word32_transfer(source, {source_address}, std::move(destinations), words);
}

struct Greedy {
  explicit Greedy(std::vector<PendingTransfer> transfers) : phase(std::move(transfers), kTiles) {}
  // Being const, run can be repeated on the same phase, and each call schedules from the phase's
  // context afresh.
  std::expected<MaterializedSchedule, ExchangeLoweringError> run() const {
    return materialize_greedy_schedule_impl(phase.context(), AlignmentValidation::Deferred);
  }
  testing::TestPhase phase;
};

// Each case makes one field more urgent and worsens every lower-ranked field it touches, so the
// comparison can only be decided by the changed field. This pins the ranking: ready cycle,
// endpoint work, destination count, item count, lower source, lower transfer index. A more urgent
// entry compares greater than base.
TEST(ReadyTransferTest, PriorityOrder) {
  const ReadyTransfer base{
      .endpoint_work = 100, .destination_count = 2, .transfer = 5, .ready_cycle = 10, .items = 8, .source = 3};
  struct Case {
    const char* name;
    ReadyTransfer more_urgent;
  };
  const auto with = [&](auto change) {
    ReadyTransfer entry = base;
    change(entry);
    return entry;
  };
  const Case cases[] = {
      {"earlier ready cycle", with([](ReadyTransfer& e) {
         // An earlier ready cycle wins even though endpoint work drops from 100 to 0.
         e.ready_cycle = 9;
         e.endpoint_work = 0;
       })},
      {"more endpoint work", with([](ReadyTransfer& e) {
         e.endpoint_work = 101;
         e.destination_count = 0;
       })},
      {"more destinations", with([](ReadyTransfer& e) {
         e.destination_count = 3;
         e.items = 0;
       })},
      {"more items", with([](ReadyTransfer& e) {
         e.items = 9;
         e.source = 15;
       })},
      {"lower source", with([](ReadyTransfer& e) {
         e.source = 2;
         e.transfer = 99;
       })},
      {"lower index", with([](ReadyTransfer& e) { e.transfer = 4; })},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(base < c.more_urgent) << c.name;
    EXPECT_FALSE(c.more_urgent < base) << c.name;
  }
  // The ordering is strict: an entry is never less than itself.
  EXPECT_FALSE(base < base);
}

TEST(ReadyTransferTest, RebuildThreshold) {
  // floor(log2 200) = 7: 28 * 7 = 196 < 200 <= 29 * 7.
  EXPECT_FALSE(ready_queue_needs_rebuild(200, 28));
  EXPECT_TRUE(ready_queue_needs_rebuild(200, 29));
  EXPECT_TRUE(ready_queue_needs_rebuild(200, 30));
  // A first argument of 127 stays false even with 1000 as the second argument. For 128, floor(log2
  // 128) = 7, and 18 * 7 = 126 < 128 <= 133 = 19 * 7.
  EXPECT_FALSE(ready_queue_needs_rebuild(127, 1000));
  EXPECT_TRUE(ready_queue_needs_rebuild(128, 19));
  EXPECT_FALSE(ready_queue_needs_rebuild(128, 18));
}

TEST(GreedySchedulerTest, SingleTransfer) {
  const Greedy phase({word32(0, 0, {{1, 0x100}}, 8)});
  const auto schedule = phase.run();
  ASSERT_TRUE(schedule.has_value());
  EXPECT_EQ(schedule->order, std::vector<std::size_t>{0});
  // The reported horizon must equal the event cycle count of the schedule's builder.
  EXPECT_EQ(schedule->horizon, schedule->builder.event_cycles());
  EXPECT_GT(schedule->horizon, 0U);
}

TEST(GreedySchedulerTest, PlacementOrderOfInitiallyReadyTransfers) {
  struct Case {
    const char* name;
    std::vector<PendingTransfer> pending;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      {"same endpoints: more items first",
       {word32(0, 0x0, {{1, 0x0}}, 4), word32(0, 0x4000, {{1, 0x4000}}, 8)},
       {1, 0}},
      {"same endpoints, equal items: lower index first",
       {word32(0, 0x0, {{1, 0x0}}, 8), word32(0, 0x4000, {{1, 0x4000}}, 8)},
       {0, 1}},
      // Transfers 1 and 2 share their endpoints: 2 enters when 1 leaves, with
      // 1's ready cycle, and the refresh finds its tiles busy.
      {"more work on the tiles first",
       {word32(0, 0x0, {{1, 0x0}}, 4), word32(2, 0x0, {{3, 0x0}}, 4), word32(2, 0x4000, {{3, 0x4000}}, 4)},
       {1, 0, 2}},
      {"equal work: more destinations first",
       {word32(0, 0x0, {{1, 0x0}}, 6), word32(2, 0x0, {{3, 0x0}, {4, 0x0}}, 4)},
       {1, 0}},
      {"equal work and destinations: lower source first",
       {word32(0, 0x0, {{1, 0x0}, {5, 0x0}}, 6), word32(2, 0x0, {{3, 0x0}, {4, 0x0}}, 6)},
       {0, 1}},
      {"all equal: lower source first", {word32(6, 0x0, {{7, 0x0}}, 6), word32(2, 0x0, {{3, 0x0}}, 6)}, {1, 0}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh Greedy, so no schedule state carries between cases.
    const auto schedule = Greedy(c.pending).run();
    ASSERT_TRUE(schedule.has_value()) << c.name;
    EXPECT_EQ(schedule->order, c.order) << c.name;
  }
}

TEST(GreedySchedulerTest, DependentTransferStartsAfterItsPredecessors) {
  // Transfers 0 and 1 write tile 2's buffer at 0x100; transfer 2 reads it.
  const Greedy phase(
      {word32(0, 0x0, {{2, 0x100}}, 16), word32(1, 0x0, {{2, 0x180}}, 16), word32(2, 0x100, {{3, 0x0}}, 48)});
  // Transfer 0 writes 16 words at 0x100, covering 0x100 to 0x140, and transfer 1 covers 0x180 to
  // 0x1C0. Transfer 2 reads 48 words from 0x100, covering 0x100 to 0x1C0, so it depends on both.
  const auto schedule = phase.run();
  ASSERT_TRUE(schedule.has_value());
  // The dependent transfer must be placed last, after both writers.
  ASSERT_EQ(schedule->order.back(), 2U);
  const std::uint32_t predecessors_end =
      std::max(schedule->placements[0]->end_cycle, schedule->placements[1]->end_cycle);
  EXPECT_GE(schedule->placements[2]->start_cycle, predecessors_end);
}

TEST(GreedySchedulerTest, PlacesEveryTransferOnceOnABusyPhase) {
  std::vector<PendingTransfer> pending;
  for (std::uint16_t i = 0; i < 300; ++i) {
    const auto source = static_cast<std::uint16_t>(i % kTiles);
    // The destination is spread across tiles by a stride of 7, with sizes from 1 to 40 words, to
    // crowd the phase.
    const auto destination = static_cast<std::uint16_t>((i * 7 + 3) % kTiles);
    if (source == destination) continue;
    pending.push_back(word32(source, 0x1000 * (i % 8), {{destination, 0x80000 + 0x100 * (i % 64)}}, 1 + i % 40));
  }
  const auto schedule = Greedy(pending).run();
  ASSERT_TRUE(schedule.has_value()) << schedule.error().message();
  std::vector<std::size_t> sorted = schedule->order;
  std::sort(sorted.begin(), sorted.end());
  // The sorted order matching 0, 1, 2 and so on, together with the size check below, proves each
  // transfer index appears exactly once.
  for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
  ASSERT_EQ(sorted.size(), pending.size());
}

}  // namespace
}  // namespace oxu::codegen
