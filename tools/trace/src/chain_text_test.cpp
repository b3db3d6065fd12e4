#include "chain_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace oxu::trace {
namespace {

// A phase with one transfer on five tiles (logical 3 is physical 7, 4 is
// physical 9): a multicast of 12 words from tile 3 to tiles 0 and 4, its
// send on tile 3 and its receive on tile 4.
PhaseTimeline one_send() {
  PhaseTimeline timeline{.phase = 2, .horizon = 100};
  timeline.bound = {.endpoint_cycles = 40,
                    .tile_cycles = 55,
                    .chain_cycles = 55,
                    .endpoint = {.resource = codegen::BoundResource::Receives, .tile = 3},
                    .tile = {.resource = codegen::BoundResource::Sender, .tile = 3},
                    .chain = {.resource = codegen::BoundResource::Dependencies, .tile = 3, .transfer = 9}};
  for (std::uint16_t tile = 0; tile < 5; ++tile) {
    timeline.tiles.push_back(TileSummary{.logical = tile, .physical = tile == 3 ? std::uint16_t{7} : std::uint16_t(2 * tile + 1)});
  }
  timeline.transfers.resize(10);
  timeline.transfers[9] = TimelineTransfer{.source = 3, .words = 12, .destinations = {{0, 0x100}, {4, 0x100}}};
  timeline.activities = {
      TimelineActivity{.tile = 3, .transfer = 9, .start = 20, .end = 32, .memory_end = 32},
      TimelineActivity{.tile = 4, .transfer = 9, .kind = ExchangeActivityKind::Receive, .start = 24, .end = 36,
                       .memory_end = 41},
  };
  return timeline;
}

constexpr std::string_view kTransferFields =
    "transfer=9 sourceLogicalTile=3 sourcePhysicalTile=7 destinations=2 words=12 waitedKind=Send "
    "waitedLogicalTile=3 waitedPhysicalTile=7 activityStart=20 activityEnd=32";

// A gap is named after its larger part: the wait or the row timing after
// it; equal parts go to the wait, and an empty gap has no cause. What the
// start waited for, and the transfer it waited for, are named whatever the
// gap was.
TEST(ChainText, NamesEachGapAfterItsLargerPart) {
  const PhaseTimeline timeline = one_send();
  const struct {
    std::uint32_t gap;
    std::uint32_t row_timing;
    std::string_view expected;
  } cases[] = {
      {10, 0, "gap=10 cause=memory-window waited=memory-window by=4 waitedUntil=18 rowTiming=0"},
      {10, 5, "gap=10 cause=memory-window waited=memory-window by=4 waitedUntil=18 rowTiming=5"},
      {10, 6, "gap=10 cause=row-timing waited=memory-window by=4 waitedUntil=18 rowTiming=6"},
      {3, 3, "gap=3 cause=row-timing waited=memory-window by=4 waitedUntil=18 rowTiming=3"},
      {0, 0, "gap=0 cause=none waited=memory-window by=4 waitedUntil=18 rowTiming=0"},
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
                         .address = 0x2000,
                         .waited_until = 18};
    EXPECT_EQ(link_line(timeline, link, 3), "phase=2 link=3 from=20 to=60 " + std::string(kTransferFields) + " " +
                                                std::string(c.expected) + " rule=none address=0x2000");
  }
}

// A link whose successor started with it accounts for no cycles and names
// the transfer that covers them.
TEST(ChainText, NamesTheLaterTransferThatCoversAnEmptyLink) {
  PhaseTimeline timeline = one_send();
  timeline.chain.links = {
      {.transfer = 9, .activity = 0, .start = 20, .end = 20, .gap = 20},
      {.transfer = 9, .activity = 1, .start = 20, .end = 100, .cause = StartCause::MemoryWindow, .by = 9,
       .waited_until = 32},
  };
  const std::string text = explanation_text(timeline);
  const std::size_t second = text.find("phase=2 link=2 from=20 to=20 ");
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_EQ(text.find("coveredBy="), text.find(" coveredBy=9\n", second) + 1) << text;
  EXPECT_NE(text.find("link=1 from=20 to=100 "), std::string::npos) << text;
  // The latest link is never covered, even when empty.
  timeline.chain.links = {{.transfer = 9, .activity = 0, .start = 100, .end = 100}};
  EXPECT_EQ(explanation_text(timeline).find("coveredBy"), std::string::npos);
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
  timeline.chain.horizon_activity = 1;
  // Only the latest link names the activity that sets the horizon; the
  // chain bound, as long as the tile bound, names the reason.
  EXPECT_EQ(explanation_text(timeline),
            "phase=2 link=1 from=60 to=100 " + std::string(kTransferFields) +
                " gap=0 cause=none waited=tile-busy by=9 waitedUntil=none rowTiming=0 rule=sender-row address=none "
                "horizonLogicalTile=4 horizonPhysicalTile=9 horizonKind=Receive\n"
                "phase=2 link=2 from=20 to=60 " + std::string(kTransferFields) +
                " gap=20 cause=start waited=none by=none waitedUntil=none rowTiming=0 rule=none address=none\n"
                "phase=2 horizonCycles=100 horizonLogicalTile=4 horizonPhysicalTile=9 chainLinks=2 chainBusyCycles=80 "
                "tileBusyGapCycles=0 dependencyGapCycles=0 memoryWindowGapCycles=0 rowTimingGapCycles=0 "
                "startGapCycles=20 lowerBoundCycles=55 lowerBoundKind=chain lowerBoundLogicalTile=3 "
                "lowerBoundPhysicalTile=7 lowerBoundResource=dependencies lowerBoundAddress=none "
                "lowerBoundTransfer=9 endpointLowerBoundCycles=40 endpointLowerBoundLogicalTile=3 "
                "endpointLowerBoundPhysicalTile=7 endpointLowerBoundSide=receive\n");
}

}  // namespace
}  // namespace oxu::trace
