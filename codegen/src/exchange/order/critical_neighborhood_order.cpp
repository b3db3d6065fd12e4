#include "oxu/codegen/order/critical_neighborhood_order.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "../quaternary_heap.hpp"
#include "../same_endpoints.hpp"
#include "repair_model.hpp"
#include "oxu/codegen/order/dependency_graph.hpp"
#include "oxu/codegen/order/positions.hpp"
#include "oxu/exchange/checked.hpp"

namespace oxu::codegen::order {
namespace {

// Largest payload whose byte length fits in u32.
constexpr std::uint32_t kMaxRepairWords = 0x3FFFFFFF;

// Calls `visit` for every tile of the transfer: the source, the paired tile,
// then each destination tile; a tile named twice is visited twice.
template <typename Visit>
void for_each_tile(const PendingTransfer& transfer, std::size_t tile_count, Visit&& visit) {
  visit(transfer.source);
  if (const auto partner = partner_in_phase(transfer, tile_count)) visit(*partner);
  for (const auto& [tile, address] : transfer.destinations) visit(tile);
}

std::size_t bucket_of(std::size_t position, std::size_t bucket_width) {
  return position / std::max<std::size_t>(1, bucket_width);
}

// The transfer ending last and the chain of blocking transfers behind it.
std::vector<bool> critical_transfers(const MaterializedSchedule& best, std::size_t n) {
  std::vector<bool> critical(n, false);
  const std::size_t placed = std::min(n, best.placements.size());
  std::optional<std::size_t> last;
  std::uint32_t last_end = 0;
  for (std::size_t t = 0; t < placed; ++t) {
    const auto& placement = best.placements[t];
    if (placement && (!last || placement->end_cycle >= last_end)) {
      last = t;
      last_end = placement->end_cycle;
    }
  }
  for (std::optional<std::size_t> next = last; next && *next < n && !critical[*next];) {
    critical[*next] = true;
    next = *next < placed && best.placements[*next] ? best.placements[*next]->blocking_transfer : std::nullopt;
  }
  return critical;
}

// The critical transfers and, on every tile, the transfers within ⌊√d⌋ list
// entries of a critical one in the tile's list of d transfers (in current
// order, each transfer once).
std::vector<bool> neighborhood_of(std::span<const PendingTransfer> pending, std::uint16_t tile_count,
                                  std::span<const std::size_t> current, const std::vector<bool>& critical) {
  const std::size_t n = pending.size();
  std::vector<std::vector<std::size_t>> per_tile(tile_count);
  for (const std::size_t t : current) {
    if (t >= n) continue;
    for_each_tile(pending[t], tile_count, [&](std::uint16_t tile) {
      std::vector<std::size_t>& list = per_tile[tile];
      if (list.empty() || list.back() != t) list.push_back(t);
    });
  }
  std::vector<bool> neighborhood = critical;
  for (const std::vector<std::size_t>& list : per_tile) {
    const std::size_t d = list.size();
    const std::size_t r = floor_sqrt(d);
    for (std::size_t c = 0; c < d; ++c) {
      if (!critical[list[c]]) continue;
      const std::size_t end = std::min(d, c + r + 1);
      for (std::size_t i = c >= r ? c - r : 0; i < end; ++i) neighborhood[list[i]] = true;
    }
  }
  return neighborhood;
}

// A group's offer in the queue: its RepairReady packed into four words that
// compare as integers in the same order, with the group and the version
// beside them.
//
// The queue orders equal offers by group and version; this one leaves them
// unordered. Equal offers name the same transfer, hence the same group, and
// of two entries of one group at most the newer version is current: the
// other is dropped whenever it comes up, with no effect, so which of the two
// comes up first changes nothing.
struct HeapEntry {
  std::uint64_t start_and_bucket = 0;  // complemented earliest start, complemented bucket
  std::uint64_t continuity = 0;        // continuity, then the neighbourhood bit
  std::uint64_t endpoint_work = 0;
  std::uint64_t position = 0;  // complemented
  std::size_t group = 0;
  std::size_t version = 0;

  HeapEntry() = default;
  HeapEntry(const RepairReady& ready, std::size_t group_index, std::size_t group_version)
      : start_and_bucket((std::uint64_t{~ready.earliest_start} << 32) |
                         std::uint64_t{~static_cast<std::uint32_t>(ready.bucket)}),
        continuity((std::uint64_t{ready.continuity} << 1) | (ready.in_neighborhood ? 1 : 0)),
        endpoint_work(ready.endpoint_work),
        position(~std::uint64_t{ready.position}),
        group(group_index),
        version(group_version) {}

  // Whether the entry still carries `ready` (the fields a transfer's offer
  // can change; the rest follow from the transfer, and so does the group).
  [[nodiscard]] bool offers(const RepairReady& ready) const {
    return ready.earliest_start == ~static_cast<std::uint32_t>(start_and_bucket >> 32) &&
           continuity == ((std::uint64_t{ready.continuity} << 1) | (ready.in_neighborhood ? 1 : 0)) &&
           endpoint_work == ready.endpoint_work && position == ~std::uint64_t{ready.position};
  }

  friend bool operator<(const HeapEntry& a, const HeapEntry& b) {
    if (a.start_and_bucket != b.start_and_bucket) return a.start_and_bucket < b.start_and_bucket;
    if (a.continuity != b.continuity) return a.continuity < b.continuity;
    if (a.endpoint_work != b.endpoint_work) return a.endpoint_work < b.endpoint_work;
    return a.position < b.position;
  }
};

// (group, destination, member): gathered for every transfer first, then
// sorted into the groups' destination lists.
struct Membership {
  std::size_t group;
  std::pair<std::uint16_t, std::uint32_t> destination;
  std::size_t member;
  friend auto operator<=>(const Membership&, const Membership&) = default;
};

}  // namespace

std::strong_ordering operator<=>(const RepairReady& a, const RepairReady& b) {
  if (const auto c = b.earliest_start <=> a.earliest_start; c != 0) return c;
  if (const auto c = b.bucket <=> a.bucket; c != 0) return c;
  if (const auto c = a.continuity <=> b.continuity; c != 0) return c;
  if (const auto c = a.in_neighborhood <=> b.in_neighborhood; c != 0) return c;
  if (const auto c = a.endpoint_work <=> b.endpoint_work; c != 0) return c;
  if (const auto c = b.position <=> a.position; c != 0) return c;
  return b.transfer <=> a.transfer;
}

RepairReady repair_static_key(std::size_t transfer, const RepairState& state) {
  const std::size_t position = state.positions[transfer];
  RepairReady key;
  key.bucket = bucket_of(position, state.bucket_width);
  key.in_neighborhood = state.in_neighborhood[transfer];
  key.position = position;
  key.transfer = transfer;
  return key;
}

RepairReady repair_ready(std::size_t transfer, const RepairState& state) {
  const PendingTransfer& pending = state.pending[transfer];
  RepairReady ready = repair_static_key(transfer, state);
  const RepairTileState& source = state.tiles[pending.source];
  ready.earliest_start = source.send_free;
  ready.endpoint_work = source.tile_work;
  if (const auto partner = partner_in_phase(pending, state.tiles.size())) {
    ready.earliest_start = std::max(ready.earliest_start, state.tiles[*partner].send_free);
    ready.endpoint_work += state.tiles[*partner].tile_work;
  }
  for (const auto& [tile, address] : pending.destinations) {
    const RepairTileState& destination = state.tiles[tile];
    ready.earliest_start = std::max(ready.earliest_start, destination.receive_free);
    if (destination.last_receive_end == address) ++ready.continuity;
    ready.endpoint_work += destination.tile_work;
  }
  return ready;
}

std::optional<RepairReady> RepairGroup::best(const RepairState& state) const {
  if (ready.empty()) return std::nullopt;
  const std::size_t top = ready.begin()->transfer;
  RepairReady best = repair_ready(top, state);
  // A continuation candidate must be ready; with the top the only ready
  // member, the one candidate there can be is the top itself, which ranks
  // the same.
  if (ready.size() == 1) return best;
  for (const auto& [tile, address] : state.pending[top].destinations) {
    const std::optional<std::uint32_t> last_end = state.tiles[tile].last_receive_end;
    if (!last_end) continue;
    const std::pair<std::uint16_t, std::uint32_t> destination{tile, *last_end};
    const auto continuing =
        std::lower_bound(members_by_destination.begin(), members_by_destination.end(), destination,
                         [](const DestinationMembers& entry, const auto& key) { return entry.destination < key; });
    if (continuing == members_by_destination.end() || continuing->destination != destination) continue;
    for (const std::size_t member : continuing->members) {
      if (bucket_of(state.positions[member], state.bucket_width) != best.bucket) continue;
      if (!ready.contains(repair_static_key(member, state))) continue;
      const RepairReady candidate = repair_ready(member, state);
      if (candidate >= best) best = candidate;
    }
  }
  return best;
}

std::vector<bool> critical_neighborhood(std::span<const PendingTransfer> pending, std::uint16_t tile_count,
                                        const MaterializedSchedule& best) {
  return neighborhood_of(pending, tile_count, best.order, critical_transfers(best, pending.size()));
}

std::vector<std::size_t> critical_neighborhood_order(std::span<const PendingTransfer> pending, std::uint16_t tile_count,
                                                     const MaterializedSchedule& best,
                                                     const PhaseDependencies* dependencies) {
  const std::vector<std::size_t>& current = best.order;
  const std::size_t n = pending.size();

  std::vector<bool> neighborhood = critical_neighborhood(pending, tile_count, best);
  if (std::count(neighborhood.begin(), neighborhood.end(), true) < 2) return current;

  DependencyGraph graph = dependency_graph(pending, tile_count, dependencies);
  RepairState state;
  state.pending = pending;
  state.positions = positions_in(current, n);
  state.in_neighborhood = std::move(neighborhood);
  state.bucket_width = floor_sqrt(n);
  state.tiles.resize(tile_count);
  std::vector<std::uint32_t> items(n, 0);
  for (std::size_t t = 0; t < n; ++t) {
    items[t] = item_count(pending[t].width, pending[t].words);
    for_each_tile(pending[t], tile_count, [&](std::uint16_t tile) { state.tiles[tile].tile_work += items[t]; });
  }

  std::vector<RepairGroup> groups;
  std::vector<std::size_t> group_of(n, 0);
  std::map<SortedEndpoints, std::size_t> group_by_endpoints;
  std::vector<Membership> memberships;
  for (std::size_t t = 0; t < n; ++t) {
    const auto [found, created] = group_by_endpoints.try_emplace(sorted_endpoints_of(pending[t]), groups.size());
    if (created) groups.emplace_back();
    group_of[t] = found->second;
    RepairGroup& group = groups[found->second];
    for (const auto& destination : pending[t].destinations) memberships.push_back({found->second, destination, t});
    if (graph.predecessor_count[t] == 0) group.ready.insert(repair_static_key(t, state));
  }

  std::sort(memberships.begin(), memberships.end());
  for (const Membership& membership : memberships) {
    auto& lists = groups[membership.group].members_by_destination;
    if (lists.empty() || lists.back().destination != membership.destination) {
      lists.push_back(DestinationMembers{membership.destination, {}});
    }
    lists.back().members.push_back(membership.member);
  }

  QuaternaryHeap<HeapEntry> heap;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (const auto offer = groups[g].best(state)) heap.push(HeapEntry{*offer, g, groups[g].version});
  }

  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<std::size_t> touched;
  // The queue is lazy: an entry of an outdated version is dropped, and an
  // entry whose group now offers something else is pushed again with the new
  // offer; only an offer that is still current gets scheduled.
  while (!heap.empty()) {
    // A changed offer takes the place of the popped entry in one sift.
    const HeapEntry entry = heap.top();
    RepairGroup& group = groups[entry.group];
    if (entry.version != group.version) {
      heap.pop();
      continue;
    }
    const std::optional<RepairReady> offer = group.best(state);
    if (!offer) {
      heap.pop();
      continue;
    }
    if (!entry.offers(*offer)) {
      heap.replace_top(HeapEntry{*offer, entry.group, entry.version});
      continue;
    }
    heap.pop();

    const std::size_t t = offer->transfer;
    const PendingTransfer& transfer = pending[t];
    group.ready.erase(repair_static_key(t, state));
    const std::optional<std::uint32_t> finish = exchange::checked_add(offer->earliest_start, items[t]);
    if (!finish) return current;
    state.tiles[transfer.source].send_free = *finish;
    if (const auto partner = partner_in_phase(transfer, tile_count)) state.tiles[*partner].send_free = *finish;
    if (transfer.words > kMaxRepairWords) return current;
    for (const auto& [tile, address] : transfer.destinations) {
      state.tiles[tile].receive_free = *finish;
      state.tiles[tile].last_receive_end = exchange::checked_add(address, 4 * transfer.words);
    }
    for_each_tile(transfer, tile_count, [&](std::uint16_t tile) {
      state.tiles[tile].tile_work = exchange::saturating_sub_u64(state.tiles[tile].tile_work, items[t]);
    });
    order.push_back(t);

    // Groups whose ready set changed get a fresh entry under a new version.
    touched.assign(1, entry.group);
    for (const std::size_t successor : graph.successors[t]) {
      if (--graph.predecessor_count[successor] == 0) {
        groups[group_of[successor]].ready.insert(repair_static_key(successor, state));
        touched.push_back(group_of[successor]);
      }
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (const std::size_t g : touched) {
      ++groups[g].version;
      if (const auto renewed = groups[g].best(state)) heap.push(HeapEntry{*renewed, g, groups[g].version});
    }
  }
  return order.size() == n ? order : current;
}

std::size_t floor_sqrt(std::size_t value) {
  auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(value)));
  // The floating-point root can be off by one either way for large values.
  while (root > 0 && root > value / root) --root;
  while ((root + 1) <= value / (root + 1)) ++root;
  return root;
}

}  // namespace oxu::codegen::order
