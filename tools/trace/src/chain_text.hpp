#pragma once
// The critical chain in words, shared by the trace and the page.

#include <string>

#include "timeline.hpp"

namespace oxu::trace {

// "transfer 12 Receive on tile 3 ends at 1813; waited on tile 4 Send after 0 idle cycles"
[[nodiscard]] std::string link_text(const PhaseTimeline& timeline, const CriticalLink& link);

// "reaches cycle 0", or "ends at a gap: idle from cycle 0 to cycle 31" when
// the earliest link waited from cycle 0; "empty" without activities.
[[nodiscard]] std::string chain_start_text(const CriticalChain& chain);

}  // namespace oxu::trace
