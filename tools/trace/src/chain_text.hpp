#pragma once
// The critical chain as text: the explanation lines that --explain prints
// and that the trace attaches to its chain event.

#include <string>

#include "timeline.hpp"

namespace oxu::trace {

// One line per link, in the bench's key=value style, without a line feed:
// "phase=0 link=1 from=27375 to=27463 transfer=4545 sourceLogicalTile=1111
// sourcePhysicalTile=1391 destinations=3 words=64 waitedKind=Receive
// waitedLogicalTile=904 waitedPhysicalTile=1160 activityStart=27408
// activityEnd=27412 gap=0 cause=none waited=tile-busy by=4718
// waitedUntil=27408 rowTiming=0 rule=receive-stream address=none", and on
// the latest link (number 1) the activity that sets the horizon:
// "horizonLogicalTile=46 horizonPhysicalTile=1409 horizonKind=Receive". A
// link of the phase's chain that accounts for no cycles (from = to) names
// the later link's transfer, which started no later: "coveredBy=1730".
// `number` counts from the latest link (1).
[[nodiscard]] std::string link_line(const PhaseTimeline& timeline, const ChainLink& link, std::size_t number);

// The phase's summary line: the horizon and the tile that sets it, where its
// cycles went (the cycle fields add up to horizonCycles), and the two lower
// bounds with what set each (toolkit/lower_bound_fields.hpp).
[[nodiscard]] std::string chain_summary_line(const PhaseTimeline& timeline);

// The whole explanation of one phase: its link lines, latest first, then the
// summary line, each ending in a line feed.
[[nodiscard]] std::string explanation_text(const PhaseTimeline& timeline);

}  // namespace oxu::trace
