/*
 * Tests the tile schedule's append rules and its encoding cache through public calls, using the
 * shared row builders. At offset 0, sender_row(delay, words) sends over [delay, delay + words).
 * receiver_row(t, count) placed at offset o streams over [o + t + 1, o + t + 1 + count), with its
 * source control on that first cycle. Failed appends are checked to leave events, state and
 * horizon unchanged; the cache tests follow an encoding as it is moved aside on append and shared
 * between copies.
 */
#include "oxu/exchange/tile_program_schedule.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "testing/rows.hpp"

namespace oxu::exchange {
namespace {

using test_rows::receiver_row;
using test_rows::sender_row;

std::size_t count_kind(const TileProgramSchedule& tile, ReceiveEventKind kind) {
  return static_cast<std::size_t>(std::count_if(tile.receive_events().begin(), tile.receive_events().end(),
                                                [kind](const ReceiveEvent& e) { return e.kind == kind; }));
}

TEST(TileProgramScheduleTest, SenderRowsMustNotOverlap) {
  TileProgramSchedule tile;
  ASSERT_TRUE(tile.append_sender_at(sender_row(10, 8), 0).has_value());  // [10, 18)
  // [10, 14) shares the first row's start; [5, 11) in the next call ends inside it.
  EXPECT_EQ(tile.append_sender_at(sender_row(10, 4), 0),
            std::unexpected(ExchangeError::schedule("overlapping outgoing messages")));
  EXPECT_EQ(tile.append_sender_at(sender_row(5, 6), 0),
            std::unexpected(ExchangeError::schedule("overlapping outgoing messages")));
  ASSERT_TRUE(tile.append_sender_at(sender_row(18, 2), 0).has_value());  // starts at the other's end
  ASSERT_TRUE(tile.append_sender_at(sender_row(4, 6), 0).has_value());   // ends at the first's start
  ASSERT_EQ(tile.senders().size(), 3U);
  EXPECT_EQ(tile.senders()[0].start_cycle, 4U);
  EXPECT_EQ(tile.senders()[1].start_cycle, 10U);
  EXPECT_EQ(tile.senders()[2].start_cycle, 18U);
  // 20 is the end of [18, 20), the latest row, not of the last row appended.
  EXPECT_EQ(tile.horizon(), 20U);
}

TEST(TileProgramScheduleTest, SendMayNotStartNextToAnIncomingControl) {
  struct Case {
    std::uint32_t send_start;
    bool accepted;
  };
  // The receiver row's source control takes effect at cycle 11.
  const Case cases[] = {{10, false}, {11, false}, {9, true}, {12, true}};
  // Start 10 has the control on the next cycle and start 11 has it on the start cycle, so both are
  // rejected; 9 first meets it two cycles later, and 12 has no event on 12 or 13.
  for (const Case& c : cases) {
    TileProgramSchedule tile;
    ASSERT_TRUE(tile.append_receiver_at(receiver_row(10, 10), 0, 10).has_value());
    const auto before = tile.receive_events();
    const auto appended = tile.append_sender_at(sender_row(c.send_start, 1), 0);
    EXPECT_EQ(appended.has_value(), c.accepted) << c.send_start;
    if (!c.accepted) {
      EXPECT_EQ(appended, std::unexpected(ExchangeError::schedule("unencodable initial send control")));
      EXPECT_TRUE(tile.senders().empty());
      // The rejection comes from the const prepare step, so the receive events are unchanged.
      EXPECT_EQ(tile.receive_events(), before);
    }
  }
}

TEST(TileProgramScheduleTest, OverlappingReceiveStreamFailsAndChangesNothing) {
  TileProgramSchedule tile;
  ASSERT_TRUE(tile.append_receiver_at(receiver_row(3, 10), 100, 10).has_value());  // stream [104, 114)
  const auto events = tile.receive_events();
  const auto state = tile.receive_state();
  const auto horizon = tile.horizon();
  // Offset 105 puts the second stream at [109, 119), which starts before 114.
  EXPECT_EQ(tile.append_receiver_at(receiver_row(3, 10), 105, 10),
            std::unexpected(ExchangeError::schedule("overlapping receive streams")));
  EXPECT_EQ(tile.receive_events(), events);
  EXPECT_EQ(tile.receive_state(), state);
  EXPECT_EQ(tile.horizon(), horizon);
}

TEST(TileProgramScheduleTest, BackToBackReceivesKeepTheMuxConnected) {
  TileProgramSchedule tile;
  const auto first = tile.append_receiver_at(receiver_row(3, 10), 0, 10);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->stream_start, 4U);
  EXPECT_EQ(first->stream_end, 14U);
  // The second stream starts where the first ended.
  const auto second = tile.append_receiver_at(receiver_row(3, 10), 10, 10);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->stream_start, 14U);
  EXPECT_EQ(count_kind(tile, ReceiveEventKind::Teardown), 1U);
  EXPECT_EQ(count_kind(tile, ReceiveEventKind::Source), 2U);
  EXPECT_TRUE(std::is_sorted(tile.receive_events().begin(), tile.receive_events().end(),
                             [](const ReceiveEvent& a, const ReceiveEvent& b) { return a.cycle < b.cycle; }));
  ASSERT_TRUE(tile.receive_state().has_value());
  // 24 is the second stream's start 14 plus its 10 words.
  EXPECT_EQ(tile.receive_state()->stream_end, 24U);

  // With a gap, both teardowns stay.
  TileProgramSchedule gapped;
  ASSERT_TRUE(gapped.append_receiver_at(receiver_row(3, 10), 0, 10).has_value());
  // Offset 11 starts the stream at 15, one cycle after the first ends, so nothing is removed.
  ASSERT_TRUE(gapped.append_receiver_at(receiver_row(3, 10), 11, 10).has_value());
  EXPECT_EQ(count_kind(gapped, ReceiveEventKind::Teardown), 2U);
}

TEST(TileProgramScheduleTest, AppendMovesTheCachedEncodingAside) {
  TileProgramSchedule tile;
  ASSERT_TRUE(tile.append_sender_at(sender_row(10, 8), 0).has_value());
  ASSERT_TRUE(tile.append_sender_at(sender_row(40, 8), 0).has_value());
  const auto first = tile.encoded();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(tile.encoded().value(), *first) << "a second call returns the cached encoding";

  // [25, 29) sorts between [10, 18) and [40, 48), so it goes in at index 1.
  ASSERT_TRUE(tile.append_sender_at(sender_row(25, 4), 0).has_value());  // inserted at index 1
  EXPECT_EQ(tile.cached_encoding(), nullptr);
  EXPECT_EQ(tile.previous_encoding(), *first);
  EXPECT_LE(tile.sender_dirty_from(), 1U);
  // The tile has no receive events, so invalidate set this to the event count, 0.
  EXPECT_EQ(tile.receive_dirty_from(), 0U);

  // A second append without an encoding in between keeps the same previous
  // encoding; the dirty index only goes down.
  ASSERT_TRUE(tile.append_sender_at(sender_row(60, 4), 0).has_value());
  // With no cached encoding invalidate returns early, so the previous encoding is kept and the
  // dirty index is not reset.
  EXPECT_EQ(tile.previous_encoding(), *first);
  EXPECT_LE(tile.sender_dirty_from(), 1U);
  // The build uses the previous encoding with the dirty indices gathered over both appends.
  EXPECT_TRUE(tile.encoded().has_value());
}

TEST(TileProgramScheduleTest, CopiesShareEncodingsButNotChanges) {
  TileProgramSchedule tile;
  ASSERT_TRUE(tile.append_sender_at(sender_row(10, 8), 0).has_value());
  const auto encoding = tile.encoded();
  ASSERT_TRUE(encoding.has_value());

  TileProgramSchedule copy = tile;
  // The copy holds the same shared pointer as the original.
  EXPECT_EQ(copy.cached_encoding(), *encoding);
  ASSERT_TRUE(copy.append_sender_at(sender_row(30, 8), 0).has_value());
  // Appending to the copy moves only the copy's pointer aside; the original keeps its cache and
  // its single row.
  EXPECT_EQ(tile.cached_encoding(), *encoding);
  EXPECT_EQ(tile.senders().size(), 1U);
  EXPECT_EQ(copy.previous_encoding(), *encoding);
  const auto copied = copy.encoded();
  ASSERT_TRUE(copied.has_value());
  // Building again makes a new encoding object rather than changing the one the original shares.
  EXPECT_NE(*copied, *encoding);
}

TEST(TileProgramScheduleTest, HoldRaisesBusyAndHorizon) {
  TileProgramSchedule tile;
  tile.hold_until(50);
  EXPECT_EQ(tile.busy_until(), 50U);
  EXPECT_EQ(tile.horizon(), 50U);
  // A lower hold is ignored because hold_until keeps the maximum.
  tile.hold_until(20);
  EXPECT_EQ(tile.busy_until(), 50U);
}

TEST(TileProgramScheduleTest, EmptyScheduleEncodesToReturn) {
  const TileProgramSchedule tile;
  const auto encoding = tile.encoded();
  ASSERT_TRUE(encoding.has_value());
  // With no sender rows and no receive events the encoding is a single Return word.
  EXPECT_EQ((*encoding)->words.to_vector(), std::vector<std::uint32_t>{kReturnWord});
}

}  // namespace
}  // namespace oxu::exchange
