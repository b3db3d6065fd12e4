/*
 * Renders a phase's critical chain as key=value text: one line per link, then a summary line.
 * explanation_text visits the stored links from last to first and numbers them from 1, so the
 * `number` that link_line receives counts back from the latest link. link_line uses that number to
 * find the later link that covers an empty link, and to attach the horizon activity to link 1
 * only. Every tile is printed both as its logical number and as its physical number, looked up
 * through the timeline's tile summaries.
 */
#include "chain_text.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "append_format.hpp"
#include "oxu/toolkit/lower_bound_fields.hpp"

namespace oxu::trace {
namespace {

std::string optional_number(const std::optional<std::uint32_t>& value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

std::uint16_t physical_of(const PhaseTimeline& timeline, std::uint16_t logical) {
  // A logical tile past the tile summaries is printed as its own number instead of indexing out of
  // range.
  return logical < timeline.tiles.size() ? timeline.tiles[logical].physical : logical;
}

// What the link's gap was: nothing when it is empty; the row timing when
// those rules added most of it; otherwise what the start waited for.
std::string_view gap_cause(const ChainLink& link) {
  if (link.gap == 0) return "none";
  // The row-timing share wins only when it is strictly larger than the rest. Gap 10 with row
  // timing 6 gives row-timing, since 6 > 4. With row timing 5 it gives the wait's cause, since 5 >
  // 5 is false. Gap 3 with row timing 3 gives row-timing, since 3 > 0.
  if (link.row_timing > link.gap - link.row_timing) return codegen::start_cause_name(StartCause::RowTiming);
  return codegen::start_cause_name(link.cause);
}

// The activity that sets the horizon, when the phase has one.
std::optional<std::size_t> horizon_activity(const PhaseTimeline& timeline) {
  const std::optional<std::size_t>& a = timeline.chain.horizon_activity;
  // An index past the activities is dropped, so callers can index activities with the result
  // directly.
  return a && *a < timeline.activities.size() ? a : std::nullopt;
}

}  // namespace

std::string link_line(const PhaseTimeline& timeline, const ChainLink& link, std::size_t number) {
  // Both indexes are used unchecked and must be valid for the timeline's vectors.
  const TimelineActivity& activity = timeline.activities[link.activity];
  const TimelineTransfer& transfer = timeline.transfers[link.transfer];
  std::string line = fmt::format(
      "phase={} link={} from={} to={} transfer={} sourceLogicalTile={} sourcePhysicalTile={} destinations={} "
      "words={}",
      timeline.phase, number, link.start, link.end, link.transfer, transfer.source,
      physical_of(timeline, transfer.source), transfer.destinations.size(), transfer.words);
  emit(line, " waitedKind={} waitedLogicalTile={} waitedPhysicalTile={} activityStart={} activityEnd={}",
       codegen::activity_kind_name(activity.kind), activity.tile, physical_of(timeline, activity.tile),
       activity.start, activity.end);
  // cause names the gap, while waited names what the start waited for. waited is "none" only for a
  // Start cause, even when the gap is empty.
  emit(line, " gap={} cause={} waited={} by={} waitedUntil={} rowTiming={}", link.gap, gap_cause(link),
       link.cause == StartCause::Start ? "none" : codegen::start_cause_name(link.cause), optional_number(link.by),
       optional_number(link.waited_until), link.row_timing);
  emit(line, " rule={}", link.rule ? exchange::offset_rule_name(*link.rule) : "none");
  emit(line, " address={}", link.address ? fmt::format("{:#x}", *link.address) : std::string("none"));
  // A link that accounts for no cycles: the later link's transfer started
  // no later than this one did (while waiting for it until its waitedUntil).
  const std::vector<ChainLink>& links = timeline.chain.links;
  // Links are stored earliest first, but number counts from the latest. Link n therefore sits at
  // index size - n, and its later neighbour at size - n + 1. With 2 links, number 2 is index 0 and
  // is covered by index 1. Number 1 has no later link, and the upper limit keeps the index in
  // range.
  if (link.start == link.end && number >= 2 && number <= links.size()) {
    emit(line, " coveredBy={}", links[links.size() - number + 1].transfer);
  }
  // Only link 1 gets the horizon fields, and only when the chain names a valid horizon activity.
  if (const auto last = horizon_activity(timeline); number == 1 && last) {
    const TimelineActivity& horizon = timeline.activities[*last];
    emit(line, " horizonLogicalTile={} horizonPhysicalTile={} horizonKind={}", horizon.tile,
         physical_of(timeline, horizon.tile), codegen::activity_kind_name(horizon.kind));
  }
  return line;
}

std::string chain_summary_line(const PhaseTimeline& timeline) {
  const ChainCycles& cycles = timeline.chain.cycles;
  std::string horizon_tile = "none";
  std::string horizon_physical = "none";
  // Without a valid horizon activity, both tile fields stay "none".
  if (const auto last = horizon_activity(timeline)) {
    const std::uint16_t tile = timeline.activities[*last].tile;
    horizon_tile = fmt::format("{}", tile);
    horizon_physical = fmt::format("{}", physical_of(timeline, tile));
  }
  // Physical numbers in stored tile order, the same position-as-logical-tile lookup that
  // physical_of uses, so the toolkit can name the bounds' tiles both ways.
  std::vector<std::uint16_t> physical;
  physical.reserve(timeline.tiles.size());
  for (const TileSummary& tile : timeline.tiles) physical.push_back(tile.physical);
  return fmt::format(
      "phase={} horizonCycles={} horizonLogicalTile={} horizonPhysicalTile={} chainLinks={} chainBusyCycles={} "
      "tileBusyGapCycles={} dependencyGapCycles={} memoryWindowGapCycles={} rowTimingGapCycles={} startGapCycles={} "
      "{} {}",
      timeline.phase, timeline.horizon, horizon_tile, horizon_physical, timeline.chain.links.size(), cycles.busy,
      cycles.tile_busy, cycles.dependency, cycles.memory_window, cycles.row_timing, cycles.start,
      toolkit::lower_bound_fields(timeline.bound, physical),
      toolkit::endpoint_lower_bound_fields(timeline.bound, physical));
}

std::string explanation_text(const PhaseTimeline& timeline) {
  std::string text;
  const std::vector<ChainLink>& links = timeline.chain.links;
  // The post-decrement in the condition visits indexes size-1 down to 0 without unsigned wrap. An
  // empty chain gives only the summary line. Number size - i makes the last stored link number 1.
  for (std::size_t i = links.size(); i-- > 0;) {
    text += link_line(timeline, links[i], links.size() - i);
    text += '\n';
  }
  text += chain_summary_line(timeline);
  text += '\n';
  return text;
}

}  // namespace oxu::trace
