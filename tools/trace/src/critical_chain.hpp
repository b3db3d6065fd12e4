#pragma once
// The critical chain of a scheduled phase, from the causes the placements
// recorded.
//
// The last link is the transfer whose activity ends last (the horizon; the
// earliest tile, then the first stored, among equals). Going backwards, each
// link's predecessor is the earlier transfer that bound its start: the last
// move of its placement that waited for another transfer (an endpoint still
// in use, a memory dependency, a clashing memory window). Moves made after
// that by rules of the program rows add row-timing cycles to the gap. A
// placement that nothing bound but its request of cycle 0 ends the chain.
//
// Every cycle of the horizon is attributed, walking back from the horizon:
// the link's own cycles from its first cycle to where its successor's gap
// begins, and the gap back to the end of what the link waited for, which
// is the previous link's end.
//
// The chain explains where the horizon comes from; it does not claim that
// the schedule could not be shorter.

#include <cstdint>
#include <span>

#include "oxu/codegen/placement_log.hpp"
#include "timeline.hpp"

namespace oxu::trace {

[[nodiscard]] CriticalChain critical_chain(std::span<const TimelineActivity> activities, std::uint32_t horizon,
                                           const codegen::PlacementLog& placements);

}  // namespace oxu::trace
