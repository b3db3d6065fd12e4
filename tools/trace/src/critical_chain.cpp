#include "critical_chain.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace oxu::trace {
namespace {

using codegen::PlacementWhy;
using codegen::StartMove;

// What bound a placement: the last move that waited for another transfer
// (absent when only the request of cycle 0 and row timing placed it), and
// the cycles that the row-timing moves after it added.
struct Binding {
  std::optional<StartMove> wait;
  std::uint32_t row_timing = 0;
  std::optional<exchange::OffsetRule> last_rule;  // of the last row-timing move
};

Binding binding_of(const PlacementWhy& why) {
  Binding binding;
  for (auto it = why.moves.rbegin(); it != why.moves.rend(); ++it) {
    if (it->cause != StartCause::RowTiming) {
      binding.wait = *it;
      break;
    }
    binding.row_timing += it->to - it->from;
    if (!binding.last_rule) binding.last_rule = it->rule;
  }
  return binding;
}

// The activity whose memory window ends last: the earliest tile, then the
// first stored, among equals.
std::optional<std::size_t> last_ending(std::span<const TimelineActivity> activities) {
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    if (!last) {
      last = i;
      continue;
    }
    const TimelineActivity& a = activities[i];
    const TimelineActivity& b = activities[*last];
    if (a.memory_end > b.memory_end || (a.memory_end == b.memory_end && a.tile < b.tile)) last = i;
  }
  return last;
}

void add_gap(ChainCycles& cycles, StartCause cause, std::uint32_t wait, std::uint32_t row_timing) {
  cycles.row_timing += row_timing;
  switch (cause) {
    case StartCause::Start:
      cycles.start += wait;
      break;
    case StartCause::Dependency:
      cycles.dependency += wait;
      break;
    case StartCause::TileBusy:
      cycles.tile_busy += wait;
      break;
    case StartCause::MemoryWindow:
      cycles.memory_window += wait;
      break;
    case StartCause::RowTiming:
      cycles.row_timing += wait;
      break;
  }
}

class ChainWalk {
 public:
  ChainWalk(std::span<const TimelineActivity> activities, const codegen::PlacementLog& placements)
      : activities_(activities), placements_(placements) {
    for (std::size_t i = 0; i < activities.size(); ++i) {
      const std::uint32_t transfer = activities[i].transfer;
      if (by_transfer_.size() <= transfer) by_transfer_.resize(std::size_t{transfer} + 1);
      by_transfer_[transfer].push_back(i);
    }
  }

  [[nodiscard]] CriticalChain walk(std::size_t last_activity, std::uint32_t horizon) const {
    CriticalChain chain;
    std::vector<ChainLink> backwards;
    std::vector<bool> seen(by_transfer_.size(), false);
    std::uint32_t cursor = horizon;  // everything from here to the horizon is attributed
    std::optional<std::uint32_t> transfer = activities_[last_activity].transfer;
    while (transfer) {
      const std::uint32_t t = *transfer;
      seen[t] = true;
      const Binding binding = t < placements_.size() ? binding_of(placements_.of(t)) : Binding{};
      ChainLink link{.transfer = t, .activity = activity_at(t, binding.wait), .end = cursor};
      link.start = std::min(first_cycle(t), cursor);
      chain.cycles.busy += link.end - link.start;

      // The gap reaches back to the end of what the link waited for, or to
      // cycle 0 when nothing earlier bound it.
      const StartMove* wait = binding.wait ? &*binding.wait : nullptr;
      const bool continues = wait != nullptr && wait->by && *wait->by < seen.size() && !seen[*wait->by];
      const std::uint32_t gap_begins = continues ? std::min(wait->bound_cycle, link.start) : 0;
      link.gap = link.start - gap_begins;
      link.row_timing = std::min(binding.row_timing, link.gap);
      link.cause = wait != nullptr ? wait->cause : StartCause::Start;
      if (wait != nullptr && wait->by) link.by = static_cast<std::uint32_t>(*wait->by);
      link.rule = wait != nullptr && wait->rule ? wait->rule : binding.last_rule;
      if (wait != nullptr) link.address = wait->address;
      if (continues) link.waited_until = wait->bound_cycle;
      add_gap(chain.cycles, link.cause, link.gap - link.row_timing, link.row_timing);
      backwards.push_back(link);

      cursor = gap_begins;
      transfer = continues ? link.by : std::nullopt;
    }
    chain.links.assign(backwards.rbegin(), backwards.rend());
    return chain;
  }

 private:
  // The transfer's first cycle: the earliest start of its activities.
  [[nodiscard]] std::uint32_t first_cycle(std::uint32_t transfer) const {
    std::uint32_t first = UINT32_MAX;
    for (const std::size_t i : by_transfer_[transfer]) first = std::min(first, activities_[i].start);
    return first;
  }

  // The transfer's activity where the wait happened (its tile and kind), else
  // its first activity (the send).
  [[nodiscard]] std::size_t activity_at(std::uint32_t transfer, const std::optional<StartMove>& wait) const {
    const std::vector<std::size_t>& own = by_transfer_[transfer];
    if (wait) {
      for (const std::size_t i : own) {
        if (activities_[i].tile == wait->tile && activities_[i].kind == wait->kind) return i;
      }
    }
    for (const std::size_t i : own) {
      if (activities_[i].kind == ExchangeActivityKind::Send) return i;
    }
    return own.front();
  }

  std::span<const TimelineActivity> activities_;
  const codegen::PlacementLog& placements_;
  std::vector<std::vector<std::size_t>> by_transfer_;
};

}  // namespace

CriticalChain critical_chain(std::span<const TimelineActivity> activities, std::uint32_t horizon,
                             const codegen::PlacementLog& placements) {
  const std::optional<std::size_t> last = last_ending(activities);
  if (!last) {
    CriticalChain empty;
    empty.cycles.start = horizon;
    return empty;
  }
  CriticalChain chain = ChainWalk(activities, placements).walk(*last, horizon);
  chain.horizon_activity = last;
  return chain;
}

}  // namespace oxu::trace
