#pragma once
// The critical chain in words, as the trace lists it.

#include <string>

#include "timeline.hpp"

namespace oxu::trace {

// "transfer 1 Receive on tile 0 25..33; waited on tile 1 Send from 20 after 5 idle cycles"
[[nodiscard]] std::string link_text(const PhaseTimeline& timeline, const CriticalLink& link);

// "reaches cycle 0", or "ends at a gap: idle from cycle 0 to cycle 31" when
// the earliest link waited from cycle 0; "empty" without activities.
[[nodiscard]] std::string chain_start_text(const CriticalChain& chain);

}  // namespace oxu::trace
