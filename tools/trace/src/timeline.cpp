/*
 * Turns one scheduled phase into a PhaseTimeline. build_timeline copies every tile's activities
 * into one flat list, tile by tile, and keeps each tile's positions in it. Those positions feed
 * covered_cycles for the busy and idle counts, and assign_tracks, which writes each activity's
 * track in place. busiest_tiles reads the finished summaries, so it runs after every tile, and the
 * critical chain comes last.
 */
#include "timeline.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "critical_chain.hpp"

namespace oxu::trace {
namespace {

// Caps the busiest list; fewer are kept when fewer tiles have activities.
constexpr std::size_t kBusiestTiles = 10;

using Interval = std::pair<std::uint32_t, std::uint32_t>;  // [first, second)

// Cycles covered by the intervals, each clipped to [0, limit).
std::uint32_t covered_cycles(std::vector<Interval> intervals, std::uint32_t limit) {
  // After sorting, the high-water mark `reached` merges overlaps: each interval counts only its
  // part above it. Example: [0,10) then [5,12) gives 10 + 2 = 12; a [2,5) after [0,10) is skipped
  // because its start becomes 10.
  std::ranges::sort(intervals);
  std::uint64_t covered = 0;
  std::uint32_t reached = 0;  // everything below is counted
  for (auto [start, end] : intervals) {
    start = std::max(start, reached);
    end = std::min(end, limit);
    if (start >= end) continue;
    covered += end - start;
    reached = end;
  }
  return static_cast<std::uint32_t>(covered);
}

std::vector<Interval> bus_intervals(std::span<const TimelineActivity> activities, std::span<const std::size_t> indices,
                                    std::optional<Side> side) {
  std::vector<Interval> intervals;
  for (const std::size_t i : indices) {
    // No side means every activity of the tile.
    if (!side || side_of(activities[i].kind) == *side) intervals.emplace_back(activities[i].start, activities[i].end);
  }
  return intervals;
}

// Lanes for activities in start order: each goes on the first lane that is
// free by its start, or on a new one. Returns the lane count.
std::uint16_t assign_lanes(std::vector<TimelineActivity>& activities, std::vector<std::size_t> indices,
                           std::uint16_t first_track) {
  // Indices arrive by value, so the caller's order is untouched; the index breaks ties so lanes
  // come out the same from run to run.
  std::ranges::sort(indices, [&](std::size_t a, std::size_t b) {
    return std::tuple(activities[a].start, activities[a].end, a) <
           std::tuple(activities[b].start, activities[b].end, b);
  });
  std::vector<std::uint32_t> lane_ends;
  for (const std::size_t i : indices) {
    // Intervals are half-open, so a lane ending exactly at this start is free: [3,13) and [13,20)
    // share one lane.
    auto lane = std::ranges::find_if(lane_ends, [&](std::uint32_t end) { return end <= activities[i].start; });
    if (lane == lane_ends.end()) lane = lane_ends.insert(lane_ends.end(), 0);
    *lane = activities[i].end;
    activities[i].track = static_cast<std::uint16_t>(first_track + (lane - lane_ends.begin()));
  }
  return static_cast<std::uint16_t>(lane_ends.size());
}

// One track for a tile whose activities never overlap, else the sender's
// lanes followed by the receiver's.
std::vector<TileTrack> assign_tracks(std::vector<TimelineActivity>& activities, std::span<const std::size_t> indices) {
  if (indices.empty()) return {};
  std::vector<std::size_t> all(indices.begin(), indices.end());
  // This pass writes a track for every activity. With one lane all are 0, the whole-tile track;
  // otherwise the side passes below overwrite them. Example: a send [0,10) and a receive [5,12)
  // need two lanes, so the send gets track 0 and the receive track 1.
  if (assign_lanes(activities, all, 0) == 1) return {TileTrack{.side = Side::Send, .whole_tile = true}};
  std::vector<TileTrack> tracks;
  for (const Side side : {Side::Send, Side::Receive}) {
    std::vector<std::size_t> own;
    for (const std::size_t i : indices) {
      if (side_of(activities[i].kind) == side) own.push_back(i);
    }
    // Receive lanes are numbered after the send lanes; a side without activities adds no track.
    const std::uint16_t lanes = assign_lanes(activities, own, static_cast<std::uint16_t>(tracks.size()));
    tracks.insert(tracks.end(), lanes, TileTrack{.side = side});
  }
  return tracks;
}

std::vector<TimelineTransfer> transfers_of(const codegen::ExchangeScheduleProblem& problem) {
  std::vector<TimelineTransfer> transfers;
  transfers.reserve(problem.transfers.size());
  for (const codegen::ExchangeScheduleTransfer& transfer : problem.transfers) {
    // A transfer without source addresses gets address 0.
    transfers.push_back(TimelineTransfer{
        .source = transfer.source,
        .paired = transfer.width == codegen::ExchangeItemWidth::Paired64,
        .words = transfer.words,
        .address = transfer.source_addresses.empty() ? 0 : transfer.source_addresses.front(),
        .destinations = transfer.destinations,
    });
  }
  return transfers;
}

// Busiest first by cycles covered on either side; the smaller tile among equals.
std::vector<std::uint16_t> busiest_tiles(const std::vector<TileSummary>& tiles, std::uint32_t horizon) {
  std::vector<std::uint16_t> busy;
  for (const TileSummary& tile : tiles) {
    if (!tile.tracks.empty()) busy.push_back(tile.logical);
  }
  // Cycles before the horizon covered by either side. `tiles` is indexed by logical id, which
  // holds because tiles are pushed in logical order from 0.
  const auto busy_cycles = [&](std::uint16_t tile) { return horizon - tiles[tile].idle; };
  const std::size_t kept = std::min(busy.size(), kBusiestTiles);
  // Descending busy cycles, then ascending id; only the first `kept` are ordered. Example: busy
  // 12, 17, 12 on tiles 0, 1, 3 give 1, 0, 3.
  std::ranges::partial_sort(
      busy, busy.begin() + static_cast<std::ptrdiff_t>(kept),
      [&](std::uint16_t a, std::uint16_t b) { return std::pair(busy_cycles(b), a) < std::pair(busy_cycles(a), b); });
  busy.resize(kept);
  return busy;
}

}  // namespace

// PartnerBusy occupies the sender, like Send.
Side side_of(ExchangeActivityKind kind) { return kind == ExchangeActivityKind::Receive ? Side::Receive : Side::Send; }

PhaseTimeline build_timeline(const codegen::ExchangeScheduleProblem& problem,
                             const codegen::PhysicalExchangePhase& scheduled,
                             const codegen::PlacementLog& placements, const codegen::PhaseLowerBound& bound,
                             std::span<const std::uint16_t> physical) {
  PhaseTimeline timeline{
      .phase = scheduled.phase,
      .horizon = scheduled.horizon_cycles,
      .bound = bound,
      .transfers = transfers_of(problem),
  };
  const std::size_t tile_count = scheduled.activities.size();
  std::vector<std::vector<std::size_t>> by_tile(tile_count);
  for (std::size_t tile = 0; tile < tile_count; ++tile) {
    for (const codegen::ExchangeActivity& activity : scheduled.activities[tile]) {
      by_tile[tile].push_back(timeline.activities.size());
      timeline.activities.push_back(TimelineActivity{
          .tile = static_cast<std::uint16_t>(tile),
          .transfer = activity.transfer,
          .kind = activity.kind,
          .start = activity.start_cycle,
          .end = activity.end_cycle,
          .memory_end = activity.memory_end_cycle,
          .address = activity.address,
      });
    }
  }
  for (std::size_t tile = 0; tile < tile_count; ++tile) {
    const std::span<const std::size_t> own = by_tile[tile];
    // Busy counts use no real limit, while idle clips at the horizon. A missing physical id or
    // program falls back to the logical id or to 0 words.
    TileSummary summary{
        .logical = static_cast<std::uint16_t>(tile),
        .physical = tile < physical.size() ? physical[tile] : static_cast<std::uint16_t>(tile),
        .busy_send = covered_cycles(bus_intervals(timeline.activities, own, Side::Send), UINT32_MAX),
        .busy_receive = covered_cycles(bus_intervals(timeline.activities, own, Side::Receive), UINT32_MAX),
        .idle =
            timeline.horizon - covered_cycles(bus_intervals(timeline.activities, own, std::nullopt), timeline.horizon),
        .program_words = tile < scheduled.programs.size() ? scheduled.programs[tile].size() : 0,
        .tracks = assign_tracks(timeline.activities, own),
    };
    timeline.tiles.push_back(std::move(summary));
  }
  timeline.busiest = busiest_tiles(timeline.tiles, timeline.horizon);
  timeline.chain = critical_chain(timeline.activities, timeline.horizon, placements);
  return timeline;
}

}  // namespace oxu::trace
