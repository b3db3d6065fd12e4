#include "critical_chain.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace oxu::trace {
namespace {

// The activities of one tile side, ascending by end cycle (then start, then
// position), for the search of the last one that ended by a given cycle.
using SideIndex = std::vector<std::size_t>;

struct Sides {
  std::vector<SideIndex> by_tile_side;  // tile * 2 + side
};

std::size_t side_slot(const TimelineActivity& activity) {
  return static_cast<std::size_t>(activity.tile) * 2 + static_cast<std::size_t>(side_of(activity.kind));
}

Sides index_sides(std::span<const TimelineActivity> activities, std::size_t tile_count) {
  Sides sides{std::vector<SideIndex>(tile_count * 2)};
  for (std::size_t i = 0; i < activities.size(); ++i) sides.by_tile_side[side_slot(activities[i])].push_back(i);
  for (SideIndex& index : sides.by_tile_side) {
    std::ranges::sort(index, [&](std::size_t a, std::size_t b) {
      return std::tuple(activities[a].end, activities[a].start, a) <
             std::tuple(activities[b].end, activities[b].start, b);
    });
  }
  return sides;
}

// Where a link waited: the candidate that held one of its activities.
struct Hold {
  std::size_t waited = 0;             // the link's activity
  std::optional<std::size_t> holder;  // the activity that ended before it, absent from cycle 0
  std::uint32_t gap = 0;
};

// The last activity of another transfer, outside the chain, that ended on
// `waited`'s tile side by the time `waited` started.
Hold hold_of(std::span<const TimelineActivity> activities, const Sides& sides, std::size_t waited,
             const std::vector<bool>& in_chain) {
  const TimelineActivity& activity = activities[waited];
  const SideIndex& index = sides.by_tile_side[side_slot(activity)];
  auto it = std::ranges::upper_bound(index, activity.start, {}, [&](std::size_t i) { return activities[i].end; });
  while (it != index.begin()) {
    const std::size_t candidate = *--it;
    const std::uint32_t transfer = activities[candidate].transfer;
    if (transfer != activity.transfer && !in_chain[transfer]) {
      return Hold{waited, candidate, activity.start - activities[candidate].end};
    }
  }
  return Hold{waited, std::nullopt, activity.start};
}

// Smallest gap, then the smallest tile, then the sender side.
bool holds_tighter(std::span<const TimelineActivity> activities, const Hold& a, const Hold& b) {
  const TimelineActivity& x = activities[a.waited];
  const TimelineActivity& y = activities[b.waited];
  return std::tuple(a.gap, x.tile, side_of(x.kind)) < std::tuple(b.gap, y.tile, side_of(y.kind));
}

std::optional<std::size_t> last_ending(std::span<const TimelineActivity> activities) {
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    if (!last) {
      last = i;
      continue;
    }
    const TimelineActivity& a = activities[i];
    const TimelineActivity& b = activities[*last];
    if (a.end > b.end || (a.end == b.end && a.tile < b.tile)) last = i;
  }
  return last;
}

}  // namespace

CriticalChain critical_chain(std::span<const TimelineActivity> activities, std::size_t tile_count) {
  CriticalChain chain;
  std::optional<std::size_t> ended = last_ending(activities);
  if (!ended) return chain;
  const Sides sides = index_sides(activities, tile_count);

  std::vector<std::vector<std::size_t>> by_transfer;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    const std::uint32_t transfer = activities[i].transfer;
    if (by_transfer.size() <= transfer) by_transfer.resize(std::size_t{transfer} + 1);
    by_transfer[transfer].push_back(i);
  }

  std::vector<bool> in_chain(by_transfer.size(), false);
  std::vector<CriticalLink> backwards;
  while (ended) {
    const std::uint32_t transfer = activities[*ended].transfer;
    in_chain[transfer] = true;
    std::optional<Hold> tightest;
    for (const std::size_t own : by_transfer[transfer]) {
      const Hold hold = hold_of(activities, sides, own, in_chain);
      if (!tightest || holds_tighter(activities, hold, *tightest)) tightest = hold;
    }
    backwards.push_back(
        CriticalLink{.transfer = transfer, .waited = tightest->waited, .ended = *ended, .gap_before = tightest->gap});
    ended = tightest->holder;
  }
  chain.links.assign(backwards.rbegin(), backwards.rend());
  return chain;
}

}  // namespace oxu::trace
