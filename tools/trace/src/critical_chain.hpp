#pragma once
// The critical chain of a laid-out phase.
//
// Starting from the activity that ends last (the earliest tile, then the
// first stored, among equals), each link is a transfer. For every activity
// of the link's transfer, the activity of another transfer that last
// occupied the same tile side before it started is its candidate, with the
// idle cycles between them as its gap. The candidate with the smallest gap
// (then the smallest tile, then the sender side) held the link back; its
// transfer becomes the next link, going backwards in time. When the tightest
// side is one that nothing used before (its gap counted from cycle 0), the
// chain ends there. A transfer enters the chain at most once.
//
// The chain explains where the horizon comes from; it does not claim that
// the schedule could not be shorter.

#include <span>

#include "timeline.hpp"

namespace oxu::trace {

[[nodiscard]] CriticalChain critical_chain(std::span<const TimelineActivity> activities, std::size_t tile_count);

}  // namespace oxu::trace
