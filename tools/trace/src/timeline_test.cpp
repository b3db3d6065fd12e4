#include "timeline.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace oxu::trace {
namespace {

using codegen::ExchangeActivity;
using codegen::ExchangeItemWidth;
using codegen::ExchangeScheduleProblem;
using codegen::PhysicalExchangePhase;

ExchangeActivity activity(ExchangeActivityKind kind, std::uint32_t transfer, std::uint32_t start, std::uint32_t end) {
  return ExchangeActivity{
      .transfer = transfer, .start_cycle = start, .end_cycle = end, .memory_end_cycle = end + 5, .kind = kind};
}

// Four tiles, horizon 30: tile 0 sends while it receives, tile 1 receives
// and then sends, tile 2 is idle, tile 3 lends its sender to a paired
// transfer and then receives.
struct Fixture {
  ExchangeScheduleProblem problem;
  PhysicalExchangePhase scheduled;
  std::vector<std::uint16_t> physical{0, 2, 64, 66};
  codegen::PlacementLog placements{3};  // nothing recorded: every transfer placed at its request
  codegen::PhaseLowerBound bound{.endpoint_cycles = 20, .tile_cycles = 24, .chain_cycles = 22};

  Fixture() {
    problem.phase = 7;
    problem.transfers = {
        {.source = 0, .source_addresses = {0x100}, .destinations = {{1, 0x200}}, .words = 10},
        {.source = 1, .source_addresses = {0x300}, .destinations = {{0, 0x400}, {3, 0x500}}, .words = 7},
        {.source = 2,
         .source_addresses = {0x600},
         .destinations = {{0, 0x700}},
         .words = 8,
         .width = ExchangeItemWidth::Paired64},
    };
    scheduled.phase = 7;
    scheduled.horizon_cycles = 30;
    scheduled.endpoint_lower_bound_cycles = 20;
    scheduled.programs = {{1, 2, 3}, {1, 2}, {0x43A00000}, {4, 5, 6, 7}};
    scheduled.activities = {
        {activity(ExchangeActivityKind::Send, 0, 0, 10), activity(ExchangeActivityKind::Receive, 1, 5, 12)},
        {activity(ExchangeActivityKind::Receive, 0, 3, 13), activity(ExchangeActivityKind::Send, 1, 13, 20)},
        {},
        {activity(ExchangeActivityKind::PartnerBusy, 2, 14, 18), activity(ExchangeActivityKind::Receive, 1, 18, 26)},
    };
  }
};

TEST(BuildTimeline, SummarisesEveryTile) {
  const Fixture f;
  const PhaseTimeline timeline = build_timeline(f.problem, f.scheduled, f.placements, f.bound, f.physical);
  EXPECT_EQ(timeline.phase, 7U);
  EXPECT_EQ(timeline.horizon, 30U);
  EXPECT_EQ(timeline.bound, f.bound);
  ASSERT_EQ(timeline.tiles.size(), 4U);

  struct Expected {
    std::uint16_t physical;
    std::uint32_t busy_send, busy_receive, idle;
    std::size_t program_words, tracks;
  };
  const Expected expected[] = {
      {0, 10, 7, 18, 3, 2},  // [0, 12) busy; the send and the receive overlap: two tracks
      {2, 7, 10, 13, 2, 1},  // [3, 20) busy, one after the other: one track
      {64, 0, 0, 30, 1, 0},  // idle all along, no track
      {66, 4, 8, 18, 4, 1},  // the partner-busy interval counts as sending
  };
  for (std::size_t tile = 0; tile < 4; ++tile) {
    SCOPED_TRACE(tile);
    const TileSummary& summary = timeline.tiles[tile];
    EXPECT_EQ(summary.logical, tile);
    EXPECT_EQ(summary.physical, expected[tile].physical);
    EXPECT_EQ(summary.busy_send, expected[tile].busy_send);
    EXPECT_EQ(summary.busy_receive, expected[tile].busy_receive);
    EXPECT_EQ(summary.idle, expected[tile].idle);
    EXPECT_EQ(summary.program_words, expected[tile].program_words);
    EXPECT_EQ(summary.tracks.size(), expected[tile].tracks);
  }
  EXPECT_EQ(timeline.busiest, (std::vector<std::uint16_t>{1, 0, 3}));
}

TEST(BuildTimeline, KeepsOverlappingActivitiesOnSeparateTracks) {
  const Fixture f;
  const PhaseTimeline timeline = build_timeline(f.problem, f.scheduled, f.placements, f.bound, f.physical);
  ASSERT_EQ(timeline.activities.size(), 6U);
  // Tile 0: the send on the sender track (0), the receive on the receiver track (1).
  EXPECT_EQ(timeline.activities[0].track, 0);
  EXPECT_EQ(timeline.tiles[0].tracks[0].side, Side::Send);
  EXPECT_EQ(timeline.activities[1].track, 1);
  EXPECT_EQ(timeline.tiles[0].tracks[1].side, Side::Receive);
  // Tile 1: both on the tile's one track.
  EXPECT_TRUE(timeline.tiles[1].tracks[0].whole_tile);
  EXPECT_EQ(timeline.activities[2].track, 0);
  EXPECT_EQ(timeline.activities[3].track, 0);
}

TEST(BuildTimeline, CarriesTransferDetailsAndActivityFields) {
  const Fixture f;
  const PhaseTimeline timeline = build_timeline(f.problem, f.scheduled, f.placements, f.bound, f.physical);
  ASSERT_EQ(timeline.transfers.size(), 3U);
  EXPECT_EQ(timeline.transfers[1].source, 1);
  EXPECT_EQ(timeline.transfers[1].destinations.size(), 2U);
  EXPECT_EQ(timeline.transfers[1].address, 0x300U);
  EXPECT_FALSE(timeline.transfers[1].paired);
  EXPECT_TRUE(timeline.transfers[2].paired);
  const TimelineActivity& partner = timeline.activities[4];
  EXPECT_EQ(partner.tile, 3);
  EXPECT_EQ(partner.kind, ExchangeActivityKind::PartnerBusy);
  EXPECT_EQ(partner.start, 14U);
  EXPECT_EQ(partner.end, 18U);
  EXPECT_EQ(partner.memory_end, 23U);
  // The chain ends with the activity that ends last (tile 3's receive),
  // at the horizon.
  ASSERT_FALSE(timeline.chain.links.empty());
  EXPECT_EQ(timeline.chain.links.back().transfer, 1U);
  EXPECT_EQ(timeline.chain.links.back().end, 30U);
  ASSERT_TRUE(timeline.chain.horizon_activity.has_value());
  EXPECT_EQ(timeline.activities[*timeline.chain.horizon_activity].tile, 3);
  EXPECT_EQ(timeline.chain.cycles.total(), 30U);
}

}  // namespace
}  // namespace oxu::trace
