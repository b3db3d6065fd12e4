#include "oxu/codegen/order/matching_wave_order.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "oxu/codegen/order/dependency_graph.hpp"
#include "oxu/codegen/order/positions.hpp"
#include "oxu/exchange/checked.hpp"

namespace oxu::codegen::order {
namespace {

// Rank of a ready transfer among the ready transfers with the same source
// and destination tiles: smaller position, then more items, then smaller
// index. Such transfers share their destination's receive work, so this rank
// is their full rank and never changes while they wait.
struct MemberKey {
  std::size_t position = 0;
  std::uint32_t items = 0;
  std::size_t transfer = 0;

  friend bool operator<(const MemberKey& a, const MemberKey& b) {
    return std::tie(a.position, b.items, a.transfer) < std::tie(b.position, a.items, b.transfer);
  }
  friend bool operator==(const MemberKey&, const MemberKey&) = default;
};

// The best-ranked ready transfer of one (source, destination) pair.
struct Head {
  MemberKey key;
  std::uint16_t destination = 0;

  friend bool operator<(const Head& a, const Head& b) { return a.key < b.key; }
};

// The ready transfers of the phase, kept between waves.
//
// A source's ready list matters to the matching only through the first
// transfer to each destination tile: a later transfer to the same tile meets
// the same matched source (or the same free tile) and can never succeed where
// the first one failed. So each source keeps its ready transfers per
// destination tile and offers only the head of each, which bounds the
// matching's work per source by the number of distinct destination tiles
// instead of by the number of ready transfers.
class ReadyPool {
 public:
  explicit ReadyPool(std::size_t tiles) : members_(tiles), heads_(tiles) {}

  void insert(std::uint16_t source, std::uint16_t destination, const MemberKey& key) {
    std::set<MemberKey>& members = members_[source][destination];
    if (members.empty() || key < *members.begin()) {
      if (!members.empty()) erase_head(source, *members.begin());
      insert_head(source, Head{key, destination});
    }
    members.insert(key);
  }

  void erase(std::uint16_t source, std::uint16_t destination, const MemberKey& key) {
    auto& by_destination = members_[source];
    const auto found = by_destination.find(destination);
    if (found == by_destination.end()) return;
    std::set<MemberKey>& members = found->second;
    const bool was_head = !members.empty() && *members.begin() == key;
    members.erase(key);
    if (was_head) {
      erase_head(source, key);
      if (!members.empty()) insert_head(source, Head{*members.begin(), destination});
    }
    if (members.empty()) by_destination.erase(found);
  }

  // The tile count; a source is active while it has a head.
  [[nodiscard]] std::size_t tiles() const { return heads_.size(); }
  // The heads of a source, in key order.
  [[nodiscard]] const std::vector<Head>& heads(std::uint16_t source) const { return heads_[source]; }

 private:
  // A source has a head per destination tile it has ready transfers to, and
  // every wave reads them all, in key order: a sorted vector reads them in
  // one sweep, and keeps the few changes per placement cheap.
  void insert_head(std::uint16_t source, const Head& head) {
    std::vector<Head>& heads = heads_[source];
    heads.insert(std::lower_bound(heads.begin(), heads.end(), head), head);
  }
  void erase_head(std::uint16_t source, const MemberKey& key) {
    std::vector<Head>& heads = heads_[source];
    const auto at = std::lower_bound(heads.begin(), heads.end(), Head{key, 0});
    if (at != heads.end() && at->key == key) heads.erase(at);
  }

  std::vector<std::map<std::uint16_t, std::set<MemberKey>>> members_;  // per source, per destination tile
  std::vector<std::vector<Head>> heads_;                               // per source, sorted by key
};

std::uint16_t destination_of(const PendingTransfer& transfer) { return transfer.destinations.front().first; }


// Whether the busiest tile carries at most twice an even share of the
// transfers among the tiles on the smaller side of the traffic.
bool balanced(std::span<const PendingTransfer> pending, std::uint16_t tile_count) {
  std::vector<std::size_t> out_degree(tile_count, 0);
  std::vector<std::size_t> in_degree(tile_count, 0);
  for (const PendingTransfer& transfer : pending) {
    ++out_degree[transfer.source];
    ++in_degree[destination_of(transfer)];
  }
  std::size_t senders = 0;
  std::size_t receivers = 0;
  std::size_t busiest = 0;
  for (std::size_t tile = 0; tile < tile_count; ++tile) {
    if (out_degree[tile] != 0) ++senders;
    if (in_degree[tile] != 0) ++receivers;
    busiest = std::max({busiest, out_degree[tile], in_degree[tile]});
  }
  const std::size_t sides = std::max<std::size_t>(1, std::min(senders, receivers));
  const std::size_t share = pending.size() / sides + (pending.size() % sides != 0 ? 1 : 0);
  return busiest <= 2 * share;
}

// Hopcroft-Karp phases over the sources of one wave, in their sorted order,
// until a phase finds no augmenting path.
void match_wave(std::span<const std::uint16_t> sources, MatchingWaveState& state) {
  std::vector<std::uint16_t> queue;
  queue.reserve(sources.size());
  while (true) {
    queue.clear();
    for (const std::uint16_t source : sources) {
      if (state.source_match[source]) {
        state.layer[source] = kUnreachedLayer;
      } else {
        state.layer[source] = 0;
        queue.push_back(source);
      }
    }
    bool free_destination_reached = false;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint16_t source = queue[head];
      for (const ReadyEdge& edge : state.ready[source]) {
        const std::optional<std::uint16_t> matched = state.destination_match[edge.destination];
        if (!matched) {
          free_destination_reached = true;
        } else if (state.layer[*matched] == kUnreachedLayer) {
          state.layer[*matched] = state.layer[source] + 1;
          queue.push_back(*matched);
        }
      }
    }
    if (!free_destination_reached || sources.empty()) return;
    bool augmented = false;
    for (const std::uint16_t source : sources) {
      if (!state.source_match[source] && augment_ready_matching(source, state)) augmented = true;
    }
    if (!augmented) return;
  }
}

}  // namespace

bool augment_ready_matching(std::uint16_t source, MatchingWaveState& state) {
  const std::size_t layer = state.layer[source];
  if (layer != kUnreachedLayer) {
    for (const ReadyEdge& edge : state.ready[source]) {
      const std::optional<std::uint16_t> matched = state.destination_match[edge.destination];
      const bool takes = !matched || (state.layer[*matched] == layer + 1 && augment_ready_matching(*matched, state));
      if (takes) {
        state.source_match[source] = edge;
        state.destination_match[edge.destination] = source;
        return true;
      }
    }
  }
  state.layer[source] = kUnreachedLayer;
  return false;
}

// Item counts per transfer and the items every tile still has to send and
// receive; absent when some transfer cannot be placed at all.
struct PhaseWork {
  std::vector<std::uint32_t> items;
  std::vector<std::uint64_t> send_work;
  std::vector<std::uint64_t> receive_work;
};

std::optional<PhaseWork> phase_work(std::span<const PendingTransfer> pending, std::uint16_t tile_count) {
  PhaseWork work{std::vector<std::uint32_t>(pending.size(), 0), std::vector<std::uint64_t>(tile_count, 0),
                 std::vector<std::uint64_t>(tile_count, 0)};
  for (std::size_t t = 0; t < pending.size(); ++t) {
    const PendingTransfer& transfer = pending[t];
    work.items[t] = item_count(transfer.width, transfer.words);
    if (work.items[t] == 0 || (transfer.width == ExchangeItemWidth::Paired64 && transfer.words % 2 != 0)) {
      return std::nullopt;
    }
    work.send_work[transfer.source] += work.items[t];
    work.receive_work[destination_of(transfer)] += work.items[t];
  }
  return work;
}

// Fills the ready list of every source with a ready transfer and returns
// those sources in matching order. A list holds the positioned transfers by
// position, then those missing from the current order, the busier
// destination first; sources go by their earliest ready position, then by
// the most send work.
void ready_sources(const ReadyPool& pool, std::span<const std::size_t> positions, const PhaseWork& work,
                   MatchingWaveState& state, std::vector<std::uint16_t>& sources) {
  sources.clear();
  for (std::size_t tile = 0; tile < pool.tiles(); ++tile) {
    const auto source = static_cast<std::uint16_t>(tile);
    if (pool.heads(source).empty()) continue;
    std::vector<ReadyEdge>& list = state.ready[source];
    list.clear();
    for (const Head& head : pool.heads(source)) list.push_back(ReadyEdge{head.key.transfer, head.destination});
    const auto unpositioned = std::find_if(
        list.begin(), list.end(), [&](const ReadyEdge& edge) { return positions[edge.transfer] == kNoPosition; });
    std::sort(unpositioned, list.end(), [&](const ReadyEdge& a, const ReadyEdge& b) {
      return std::tie(work.receive_work[b.destination], work.items[b.transfer], a.transfer) <
             std::tie(work.receive_work[a.destination], work.items[a.transfer], b.transfer);
    });
    sources.push_back(source);
  }
  std::sort(sources.begin(), sources.end(), [&](std::uint16_t a, std::uint16_t b) {
    const std::size_t first_a = positions[state.ready[a].front().transfer];
    const std::size_t first_b = positions[state.ready[b].front().transfer];
    return std::tie(first_a, work.send_work[b], a) < std::tie(first_b, work.send_work[a], b);
  });
}

// The matched transfers of the wave, in placement order (position, then the
// larger payload, then source, destination and index); clears the matching
// and the ready lists for the next wave.
void take_wave(std::span<const PendingTransfer> pending, std::span<const std::uint16_t> sources,
               std::span<const std::size_t> positions, const PhaseWork& work, MatchingWaveState& state,
               std::vector<std::size_t>& wave) {
  wave.clear();
  for (const std::uint16_t source : sources) {
    if (const std::optional<ReadyEdge> match = state.source_match[source]) {
      wave.push_back(match->transfer);
      state.destination_match[match->destination].reset();
      state.source_match[source].reset();
    }
    state.ready[source].clear();
  }
  std::sort(wave.begin(), wave.end(), [&](std::size_t a, std::size_t b) {
    const std::uint16_t source_a = pending[a].source;
    const std::uint16_t source_b = pending[b].source;
    const std::uint16_t destination_a = destination_of(pending[a]);
    const std::uint16_t destination_b = destination_of(pending[b]);
    return std::tie(positions[a], work.items[b], source_a, destination_a, a) <
           std::tie(positions[b], work.items[a], source_b, destination_b, b);
  });
}

std::optional<std::vector<std::size_t>> point_to_point_matching_wave_order(std::span<const PendingTransfer> pending,
                                                                           std::uint16_t tile_count,
                                                                           std::span<const std::size_t> current_order,
                                                                           const PhaseDependencies* dependencies) {
  const std::size_t n = pending.size();
  if (n < 2) return std::nullopt;
  for (const PendingTransfer& transfer : pending) {
    if (transfer.destinations.size() != 1) return std::nullopt;
  }
  if (!balanced(pending, tile_count)) return std::nullopt;
  std::optional<PhaseWork> work = phase_work(pending, tile_count);
  if (!work) return std::nullopt;
  const std::vector<std::size_t> positions = positions_in(current_order, n);
  DependencyGraph graph = dependency_graph(pending, tile_count, dependencies);

  const auto key_of = [&](std::size_t t) { return MemberKey{positions[t], work->items[t], t}; };
  ReadyPool pool(tile_count);
  for (std::size_t t = 0; t < n; ++t) {
    if (graph.predecessor_count[t] == 0) pool.insert(pending[t].source, destination_of(pending[t]), key_of(t));
  }

  MatchingWaveState state;
  state.ready.resize(tile_count);
  state.source_match.resize(tile_count);
  state.destination_match.resize(tile_count);
  state.layer.assign(tile_count, kUnreachedLayer);

  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<std::uint16_t> sources;
  std::vector<std::size_t> wave;
  while (order.size() < n) {
    ready_sources(pool, positions, *work, state, sources);
    match_wave(sources, state);
    take_wave(pending, sources, positions, *work, state, wave);
    if (wave.empty()) return std::nullopt;

    // The wave is placed: its work is done, and its successors may be ready.
    for (const std::size_t t : wave) {
      const PendingTransfer& transfer = pending[t];
      const std::uint16_t destination = destination_of(transfer);
      order.push_back(t);
      work->send_work[transfer.source] = exchange::saturating_sub_u64(work->send_work[transfer.source], work->items[t]);
      work->receive_work[destination] = exchange::saturating_sub_u64(work->receive_work[destination], work->items[t]);
      pool.erase(transfer.source, destination, key_of(t));
      for (const std::size_t successor : graph.successors[t]) {
        if (--graph.predecessor_count[successor] == 0) {
          pool.insert(pending[successor].source, destination_of(pending[successor]), key_of(successor));
        }
      }
    }
  }
  return order;
}

}  // namespace oxu::codegen::order
