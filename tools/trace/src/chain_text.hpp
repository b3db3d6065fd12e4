#pragma once
// The critical chain as text: the explanation lines that --explain prints
// and that the trace attaches to its chain event.

#include <string>

#include "timeline.hpp"

namespace oxu::trace {

// One line per link, in the bench's key=value style, without a line feed:
// "phase=0 link=1 transfer=812 kind=Receive tile=903 start=27101 end=27463
// gap=0 cause=tile-busy by=640 rowTiming=0 rule=receive-stream". `number`
// counts from the latest link (1).
[[nodiscard]] std::string link_line(const PhaseTimeline& timeline, const ChainLink& link, std::size_t number);

// The phase's summary line: the horizon, where its cycles went (the cycle
// fields add up to horizonCycles) and the endpoint that sets the lower bound.
[[nodiscard]] std::string chain_summary_line(const PhaseTimeline& timeline);

// The whole explanation of one phase: its link lines, latest first, then the
// summary line, each ending in a line feed.
[[nodiscard]] std::string explanation_text(const PhaseTimeline& timeline);

}  // namespace oxu::trace
