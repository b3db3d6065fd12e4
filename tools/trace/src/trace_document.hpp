#pragma once
// Everything a trace file shows: the snapshot's name, the mode it was
// scheduled in and the laid-out phases, in snapshot order.

#include <string>
#include <vector>

#include "timeline.hpp"

namespace oxu::trace {

struct TraceDocument {
  std::string snapshot;      // the path as given on the command line
  bool repeat_aware = true;  // false under --first-iteration-only
  std::vector<PhaseTimeline> phases{};
};

}  // namespace oxu::trace
