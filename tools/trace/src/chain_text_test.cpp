#include "chain_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace oxu::trace {
namespace {

// A phase with one activity, for the link lines to name.
PhaseTimeline one_send() {
  PhaseTimeline timeline{.phase = 2, .horizon = 100, .lower_bound = 40};
  timeline.activities = {TimelineActivity{.tile = 3, .transfer = 9, .start = 20, .end = 60, .memory_end = 60}};
  return timeline;
}

// A gap is named after its larger part: the wait (with the transfer waited
// for) or the row timing after it (naming none); equal parts go to the wait.
TEST(ChainText, NamesEachGapAfterItsLargerPart) {
  const PhaseTimeline timeline = one_send();
  const struct {
    std::uint32_t gap;
    std::uint32_t row_timing;
    std::string_view expected;
  } cases[] = {
      {10, 0, "gap=10 cause=memory-window by=4 rowTiming=0 rule=none address=0x2000"},
      {10, 5, "gap=10 cause=memory-window by=4 rowTiming=5 rule=none address=0x2000"},
      {10, 6, "gap=10 cause=row-timing by=none rowTiming=6 rule=none address=0x2000"},
      {3, 3, "gap=3 cause=row-timing by=none rowTiming=3 rule=none address=0x2000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const ChainLink link{.transfer = 9,
                         .activity = 0,
                         .start = 20,
                         .end = 60,
                         .gap = c.gap,
                         .cause = StartCause::MemoryWindow,
                         .by = 4,
                         .row_timing = c.row_timing,
                         .address = 0x2000};
    EXPECT_EQ(link_line(timeline, link, 3),
              "phase=2 link=3 transfer=9 kind=Send tile=3 start=20 end=60 " + std::string(c.expected));
  }
}

TEST(ChainText, ListsTheLinksLatestFirstThenTheSummary) {
  PhaseTimeline timeline = one_send();
  timeline.chain.links = {
      {.transfer = 9, .activity = 0, .start = 20, .end = 60, .gap = 20},
      {.transfer = 9,
       .activity = 0,
       .start = 60,
       .end = 100,
       .cause = StartCause::TileBusy,
       .by = 9,
       .rule = exchange::OffsetRule::SenderRow},
  };
  timeline.chain.cycles = {.busy = 80, .start = 20};
  timeline.lower_bound_endpoint = {.tile = 3, .side = Side::Receive, .items = 40};
  EXPECT_EQ(explanation_text(timeline),
            "phase=2 link=1 transfer=9 kind=Send tile=3 start=60 end=100 gap=0 cause=tile-busy by=9 rowTiming=0 "
            "rule=sender-row address=none\n"
            "phase=2 link=2 transfer=9 kind=Send tile=3 start=20 end=60 gap=20 cause=start by=none rowTiming=0 "
            "rule=none address=none\n"
            "phase=2 horizonCycles=100 chainLinks=2 chainBusyCycles=80 tileBusyGapCycles=0 dependencyGapCycles=0 "
            "memoryWindowGapCycles=0 rowTimingGapCycles=0 startGapCycles=20 lowerBoundCycles=40 lowerBoundTile=3 "
            "lowerBoundSide=receive\n");
}

}  // namespace
}  // namespace oxu::trace
