#include "chain_text.hpp"

#include <fmt/format.h>

namespace oxu::trace {

std::string link_text(const PhaseTimeline& timeline, const CriticalLink& link) {
  const TimelineActivity& ended = timeline.activities[link.ended];
  const TimelineActivity& waited = timeline.activities[link.waited];
  return fmt::format("transfer {} {} on tile {} {}..{}; waited on tile {} {} from {} after {} idle cycles",
                     link.transfer, codegen::activity_kind_name(ended.kind), ended.tile, ended.start, ended.end,
                     waited.tile, codegen::activity_kind_name(waited.kind), waited.start, link.gap_before);
}

std::string chain_start_text(const CriticalChain& chain) {
  if (chain.links.empty()) return "empty";
  if (chain.starts_at_cycle_zero()) return "reaches cycle 0";
  return fmt::format("ends at a gap: idle from cycle 0 to cycle {}", chain.links.front().gap_before);
}

}  // namespace oxu::trace
