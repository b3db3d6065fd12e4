#include "chain_text.hpp"

#include <fmt/format.h>

#include "append_format.hpp"

namespace oxu::trace {
namespace {

std::string optional_number(const std::optional<std::uint32_t>& value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

}  // namespace

std::string link_line(const PhaseTimeline& timeline, const ChainLink& link, std::size_t number) {
  const TimelineActivity& activity = timeline.activities[link.activity];
  // The gap is named after its larger part: the wait, or the row timing after it.
  const bool row_timing_led = link.row_timing > link.gap - link.row_timing;
  const StartCause cause = row_timing_led ? StartCause::RowTiming : link.cause;
  const std::optional<std::uint32_t> by = row_timing_led ? std::nullopt : link.by;
  std::string line = fmt::format(
      "phase={} link={} transfer={} kind={} tile={} start={} end={} gap={} cause={} by={} rowTiming={}",
      timeline.phase, number, link.transfer, codegen::activity_kind_name(activity.kind), activity.tile, link.start,
      link.end, link.gap, codegen::start_cause_name(cause), optional_number(by), link.row_timing);
  emit(line, " rule={}", link.rule ? exchange::offset_rule_name(*link.rule) : "none");
  emit(line, " address={}", link.address ? fmt::format("{:#x}", *link.address) : std::string("none"));
  return line;
}

std::string chain_summary_line(const PhaseTimeline& timeline) {
  const ChainCycles& cycles = timeline.chain.cycles;
  const LowerBoundEndpoint& bound = timeline.lower_bound_endpoint;
  return fmt::format(
      "phase={} horizonCycles={} chainLinks={} chainBusyCycles={} tileBusyGapCycles={} dependencyGapCycles={} "
      "memoryWindowGapCycles={} rowTimingGapCycles={} startGapCycles={} lowerBoundCycles={} lowerBoundTile={} "
      "lowerBoundSide={}",
      timeline.phase, timeline.horizon, timeline.chain.links.size(), cycles.busy, cycles.tile_busy, cycles.dependency,
      cycles.memory_window, cycles.row_timing, cycles.start, timeline.lower_bound, bound.tile,
      bound.side == Side::Send ? "send" : "receive");
}

std::string explanation_text(const PhaseTimeline& timeline) {
  std::string text;
  const std::vector<ChainLink>& links = timeline.chain.links;
  for (std::size_t i = links.size(); i-- > 0;) {
    text += link_line(timeline, links[i], links.size() - i);
    text += '\n';
  }
  text += chain_summary_line(timeline);
  text += '\n';
  return text;
}

}  // namespace oxu::trace
