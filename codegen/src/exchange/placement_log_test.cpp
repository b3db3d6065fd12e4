/*
 * Tests that the log from materialize_schedule_order explains each placement. Each test builds a
 * TestPhase of word32 transfers over eight tiles and places them in a fixed order. place_with_log
 * also places the same order without a log and requires an identical schedule. The tests then
 * check one transfer's StartMoves: cause, rule, the earlier transfer named, the tile, the kind and
 * the bound cycle. They check these against the activity cycles in the resulting schedule.
 */
#include "oxu/codegen/placement_log.hpp"

#include <gtest/gtest.h>

#include "oxu/codegen/order_placement.hpp"
#include "testing/test_phase.hpp"

namespace oxu::codegen {
namespace {

// Eight tiles cover every tile id the fixtures use, the highest being 7.
constexpr std::uint16_t kTiles = 8;

using exchange::OffsetRule;
using testing::word32_transfer;

// Keeps the schedule beside the log so that tests can compare a move's bound_cycle with the cycles
// of the activity it waited on.
struct Placed {
  MaterializedSchedule schedule;
  PlacementLog log;
};

// The transfers placed in `order` with a log, after checking that the log
// changes nothing: the same order placed without one gives the same schedule.
Placed place_with_log(const testing::TestPhase& phase, const std::vector<std::size_t>& order) {
  // Sized by the pending transfers so that log.of(t) exists for every transfer index placed.
  PlacementLog log(phase.pending.size());
  auto logged = materialize_schedule_order(phase.context(), order, AlignmentValidation::Deferred, &log);
  EXPECT_TRUE(logged.has_value());
  const auto plain = materialize_schedule_order(phase.context(), order, AlignmentValidation::Deferred);
  EXPECT_TRUE(plain.has_value());
  // Equal activities and placements with and without the log show that recording only observes the
  // placement.
  EXPECT_EQ(logged->activities, plain->activities);
  EXPECT_EQ(logged->placements, plain->placements);
  return {std::move(*logged), std::move(log)};
}

// The last move that waited for another transfer.
std::optional<StartMove> last_wait(const PlacementWhy& why) {
  // Walks from the newest move and skips RowTiming moves, because those come from row timing and
  // instruction alignment rules that name no earlier transfer.
  for (auto it = why.moves.rbegin(); it != why.moves.rend(); ++it) {
    if (it->cause != StartCause::RowTiming) return *it;
  }
  return std::nullopt;
}

const ExchangeActivity& activity_of(const MaterializedSchedule& schedule, std::uint16_t tile, std::size_t transfer,
                                    ExchangeActivityKind kind) {
  for (const ExchangeActivity& activity : schedule.activities[tile]) {
    if (activity.transfer == transfer && activity.kind == kind) return activity;
  }
  ADD_FAILURE() << "no activity of transfer " << transfer << " on tile " << tile;
  // Hands back some activity so that the caller still gets a reference after the recorded failure.
  return schedule.activities[tile].front();
}

TEST(PlacementLogTest, AFirstPlacementStartsFromItsRequest) {
  // One transfer from tile 0 with nothing before it: its request is 0, so requested() records no
  // Dependency move and no other rule raises it.
  const testing::TestPhase phase({word32_transfer(0, {0x100}, {{1, 0x100}, {2, 0x100}}, 64)}, kTiles);
  const Placed placed = place_with_log(phase, {0});
  const PlacementWhy& why = placed.log.of(0);
  EXPECT_TRUE(why.placed);
  EXPECT_EQ(why.request, 0U);
  EXPECT_EQ(why.offset, 0U);
  EXPECT_TRUE(why.moves.empty());
}

TEST(PlacementLogTest, ASecondSendFromOneTileWaitsForTheFirstSendersRow) {
  const testing::TestPhase phase(
      {word32_transfer(0, {0x100}, {{1, 0x100}, {2, 0x100}}, 64), word32_transfer(0, {0x8100}, {{3, 0x100}, {4, 0x100}}, 64)},
      kTiles);
  // Both transfers send from tile 0, so transfer 1's offset is raised past the end of transfer 0's
  // send row, and row_owner names transfer 0.
  const Placed placed = place_with_log(phase, {0, 1});
  const auto wait = last_wait(placed.log.of(1));
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(wait->cause, StartCause::TileBusy);
  EXPECT_EQ(wait->rule, OffsetRule::SenderRow);
  EXPECT_EQ(wait->by, 0U);
  EXPECT_EQ(wait->tile, 0);
  EXPECT_EQ(wait->kind, ExchangeActivityKind::Send);
  EXPECT_EQ(wait->bound_cycle, activity_of(placed.schedule, 0, 0, ExchangeActivityKind::Send).end_cycle);
  // The final offset is where the last move took it.
  EXPECT_EQ(placed.log.of(1).offset, placed.log.of(1).moves.back().to);
}

// The first sends from tiles 0 and 1 end on one cycle (tile 1's starts two
// cycles later and is two words shorter); a second send from tile 1 waits
// for tile 1's row, and the log names the transfer that placed that row,
// not the other one.
TEST(PlacementLogTest, AWaitForARowNamesThatRowWhenAnotherEndsOnTheSameCycle) {
  const testing::TestPhase phase(
      {word32_transfer(0, {0x100}, {{2, 0x100}, {3, 0x100}}, 64), word32_transfer(1, {0x100}, {{4, 0x100}, {5, 0x100}}, 62),
       word32_transfer(1, {0x8100}, {{6, 0x100}, {7, 0x100}}, 64)},
      kTiles);
  // row_owner matches a send by its start cycle, not its end, so the equal end cycles cannot make
  // it name transfer 0.
  const Placed placed = place_with_log(phase, {0, 1, 2});
  const ExchangeActivity& other = activity_of(placed.schedule, 0, 0, ExchangeActivityKind::Send);
  const ExchangeActivity& own = activity_of(placed.schedule, 1, 1, ExchangeActivityKind::Send);
  ASSERT_EQ(other.end_cycle, own.end_cycle) << "the fixture's two rows end on one cycle";
  const auto wait = last_wait(placed.log.of(2));
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(wait->rule, OffsetRule::SenderRow);
  EXPECT_EQ(wait->by, 1U);
  EXPECT_EQ(wait->tile, 1);
  EXPECT_EQ(wait->bound_cycle, own.end_cycle);
}

// Both transfers write to tile 2, so the second receive is held behind the first; ReceiveStream
// names the tile frontier's last receive.
TEST(PlacementLogTest, ASecondReceiveOnOneTileWaitsForTheFirstStream) {
  const testing::TestPhase phase(
      {word32_transfer(0, {0x100}, {{2, 0x10000}, {3, 0x100}}, 64), word32_transfer(1, {0x100}, {{2, 0x20000}, {4, 0x100}}, 64)},
      kTiles);
  const Placed placed = place_with_log(phase, {0, 1});
  const auto wait = last_wait(placed.log.of(1));
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(wait->cause, StartCause::TileBusy);
  EXPECT_EQ(wait->rule, OffsetRule::ReceiveStream);
  EXPECT_EQ(wait->by, 0U);
  EXPECT_EQ(wait->tile, 2);
  EXPECT_EQ(wait->kind, ExchangeActivityKind::Receive);
  EXPECT_EQ(wait->bound_cycle, activity_of(placed.schedule, 2, 0, ExchangeActivityKind::Receive).end_cycle);
}

TEST(PlacementLogTest, AReadOfReceivedBytesWaitsForTheWritersCompletion) {
  // Transfer 0 writes 0x1000.. on tile 1; transfer 1 sends those bytes on.
  const testing::TestPhase phase(
      {word32_transfer(0, {0x100}, {{1, 0x1000}, {3, 0x100}}, 64), word32_transfer(1, {0x1010}, {{2, 0x100}, {4, 0x100}}, 16)},
      kTiles);
  // Transfer 0 writes 64 words, 0x1000..0x1100, on tile 1; transfer 1 reads from 0x1010, inside
  // that range. first_shared_byte therefore reports tile 1, a read (Send), at 0x1010.
  const Placed placed = place_with_log(phase, {0, 1});
  const PlacementWhy& why = placed.log.of(1);
  ASSERT_FALSE(why.moves.empty());
  const StartMove& request = why.moves.front();
  EXPECT_EQ(request.cause, StartCause::Dependency);
  EXPECT_EQ(request.by, 0U);
  // requested() never sets from, and a Dependency move keeps the default of 0.
  EXPECT_EQ(request.from, 0U);
  EXPECT_EQ(request.to, placed.schedule.placements[0]->end_cycle);
  // The request is transfer 0's completion cycle, so the placement's request and the Dependency
  // move's target agree.
  EXPECT_EQ(why.request, request.to);
  EXPECT_EQ(request.tile, 1);
  EXPECT_EQ(request.kind, ExchangeActivityKind::Send);
  EXPECT_EQ(request.address, 0x1010U);
}

TEST(PlacementLogTest, AReadOfTheSameMemoryElementWaitsForTheWriteWindow) {
  // Disjoint bytes of one 16 KiB element of tile 1: no dependency, but the
  // read window of transfer 1 must not overlap the write window of transfer 0.
  const testing::TestPhase phase(
      {word32_transfer(0, {0x100}, {{1, 0x1000}, {3, 0x100}}, 256), word32_transfer(1, {0x2000}, {{2, 0x100}, {4, 0x100}}, 256)},
      kTiles);
  // Transfer 0 writes 256 words from 0x1000 on tile 1, ending at 0x1400; transfer 1 reads
  // 0x2000..0x2400, so first_shared_byte finds nothing and only the memory check delays it.
  const Placed placed = place_with_log(phase, {0, 1});
  const auto wait = last_wait(placed.log.of(1));
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(wait->cause, StartCause::MemoryWindow);
  EXPECT_EQ(wait->by, 0U);
  EXPECT_EQ(wait->tile, 1);
  EXPECT_EQ(wait->kind, ExchangeActivityKind::Send);
  // The address is that of the activity that owns the clashing window, here transfer 0's write at
  // 0x1000.
  EXPECT_EQ(wait->address, 0x1000U);
  const ExchangeActivity& write = activity_of(placed.schedule, 1, 0, ExchangeActivityKind::Receive);
  EXPECT_EQ(wait->bound_cycle, write.memory_end_cycle);
  // The read starts where the write window ends.
  EXPECT_EQ(activity_of(placed.schedule, 1, 1, ExchangeActivityKind::Send).start_cycle, write.memory_end_cycle);
}

TEST(PlacementLogTest, MovesFollowOneAnotherUpToTheOffset) {
  const testing::TestPhase phase(
      {word32_transfer(0, {0x100}, {{1, 0x1000}, {2, 0x100}}, 64), word32_transfer(3, {0x100}, {{1, 0x9000}, {2, 0x8000}}, 32),
       word32_transfer(1, {0x1000}, {{4, 0x100}, {5, 0x100}}, 64), word32_transfer(0, {0x4000}, {{2, 0x4000}, {5, 0x4000}}, 8)},
      kTiles);
  // Mixes a read-after-write dependency (transfer 2 reads tile 1's 0x1000), shared receivers and a
  // repeated sender so that several kinds of move occur.
  const Placed placed = place_with_log(phase, {0, 1, 2, 3});
  for (std::size_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    const PlacementWhy& why = placed.log.of(t);
    // A Dependency move starts from 0 because requested() leaves from unset; any other first move
    // starts from the request.
    std::uint32_t at = why.moves.empty() || why.moves.front().cause != StartCause::Dependency ? why.request : 0;
    for (const StartMove& move : why.moves) {
      EXPECT_EQ(move.from, at);
      EXPECT_GT(move.to, move.from);
      at = move.to;
    }
    // Moves must chain with no gaps or backward steps from the start to the recorded offset.
    EXPECT_EQ(at, why.offset);
  }
}

}  // namespace
}  // namespace oxu::codegen
