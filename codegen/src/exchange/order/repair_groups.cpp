/*
 * Groups a phase's transfers by their sorted endpoints and keeps each group's current offer in a
 * priority queue. The constructor assigns groups, lists each group's members per destination,
 * seeds the ready sets with transfers that have no predecessors, and queues the first offers.
 * take_best drops outdated entries lazily using per-group versions. A group whose offer take_best
 * returns leaves the queue and returns only when renew runs.
 */
#include "repair_groups.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "../same_endpoints.hpp"

namespace oxu::codegen::order {
namespace {

// (group, destination, member): gathered for every transfer first, then
// sorted into the groups' destination lists.
struct Membership {
  std::size_t group;
  std::pair<std::uint16_t, std::uint32_t> destination;
  std::size_t member;
  friend auto operator<=>(const Membership&, const Membership&) = default;
};

// A group index; a phase has fewer than 2^32 transfers.
std::uint32_t as_u32(std::size_t group) { return static_cast<std::uint32_t>(group); }

}  // namespace

RepairGroups::RepairGroups(const RepairState& state, std::span<const std::size_t> predecessor_count) {
  const std::span<const PendingTransfer> pending = state.pending;
  group_of_.assign(pending.size(), 0);
  std::map<SortedEndpoints, std::size_t> group_by_endpoints;
  std::vector<Membership> memberships;
  for (std::size_t t = 0; t < pending.size(); ++t) {
    // try_emplace gives the next group number only to endpoints not seen before, and created says
    // whether to add that group.
    const auto [found, created] = group_by_endpoints.try_emplace(sorted_endpoints_of(pending[t]), groups_.size());
    if (created) groups_.emplace_back();
    group_of_[t] = found->second;
    // There is one membership per destination, so a multicast transfer is listed under each of its
    // destinations.
    for (const auto& destination : pending[t].destinations) memberships.push_back({found->second, destination, t});
    if (predecessor_count[t] == 0) groups_[found->second].ready.insert(repair_static_key(t, state));
  }

  // Sorting by (group, destination, member) makes equal destinations adjacent within a group, so a
  // single pass starts a new list whenever the destination changes, with members in ascending
  // order.
  std::sort(memberships.begin(), memberships.end());
  for (const Membership& membership : memberships) {
    auto& lists = groups_[membership.group].members_by_destination;
    if (lists.empty() || lists.back().destination != membership.destination) {
      lists.push_back(DestinationMembers{membership.destination, {}});
    }
    lists.back().members.push_back(membership.member);
  }

  // Versions start at 0 to match the entries pushed below; a group with no offer is not queued.
  versions_.assign(groups_.size(), 0);
  lone_.assign(groups_.size(), kNoTransfer);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    note_ready_set(g);
    if (const auto offer = offer_of(g, state)) queue_.push(Entry{RepairKey::of(*offer), as_u32(g), 0});
  }
}

std::optional<RepairReady> RepairGroups::take_best(const RepairState& state) {
  while (!queue_.empty()) {
    const Entry entry = queue_.top();
    // A renew since this entry was pushed has bumped the version, so a newer entry exists or the
    // group had no offer then.
    if (entry.version != versions_[entry.group]) {
      queue_.pop();
      continue;
    }
    const std::optional<RepairReady> offer = offer_of(entry.group, state);
    if (!offer) {
      queue_.pop();
      continue;
    }
    const RepairKey key = RepairKey::of(*offer);
    // The offer can differ from the entry's key after make_ready changes the ready set; the entry
    // is re-keyed and compared against the rest again.
    if (entry.key != key) {
      // The changed offer takes the entry's place in one sift.
      queue_.replace_top(Entry{key, entry.group, entry.version});
      continue;
    }
    queue_.pop();
    // The taken transfer leaves the ready set, and its group stays out of the queue until renew.
    groups_[entry.group].ready.erase(repair_static_key(offer->transfer, state));
    note_ready_set(entry.group);
    changed_.push_back(entry.group);
    return offer;
  }
  return std::nullopt;
}

void RepairGroups::make_ready(std::size_t transfer, const RepairState& state) {
  const std::size_t g = group_of_[transfer];
  groups_[g].ready.insert(repair_static_key(transfer, state));
  note_ready_set(g);
  changed_.push_back(g);
}

std::optional<RepairReady> RepairGroups::offer_of(std::size_t group, const RepairState& state) const {
  // A lone ready member is the group's offer (RepairGroup::best says why).
  if (lone_[group] != kNoTransfer) return repair_ready(lone_[group], state);
  return groups_[group].best(state);
}

void RepairGroups::note_ready_set(std::size_t group) {
  const auto& ready = groups_[group].ready;
  // The single ready member is cached so that offer_of can skip RepairGroup::best.
  lone_[group] = ready.size() == 1 ? ready.begin()->transfer : kNoTransfer;
}

void RepairGroups::renew(const RepairState& state) {
  std::sort(changed_.begin(), changed_.end());
  // Removing duplicates bumps a group's version only once per renew, so a group changed several
  // times gets a single new entry, and every older entry becomes stale.
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  for (const std::size_t g : changed_) {
    ++versions_[g];
    if (const auto offer = offer_of(g, state)) queue_.push(Entry{RepairKey::of(*offer), as_u32(g), versions_[g]});
  }
  changed_.clear();
}

}  // namespace oxu::codegen::order
