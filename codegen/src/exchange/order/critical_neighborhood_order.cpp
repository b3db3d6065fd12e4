#include "oxu/codegen/order/critical_neighborhood_order.hpp"

#include <algorithm>
#include <limits>

#include "../transfer_tiles.hpp"
#include "oxu/codegen/order/dependency_graph.hpp"
#include "oxu/codegen/order/positions.hpp"
#include "oxu/exchange/checked.hpp"
#include "repair_groups.hpp"
#include "repair_model.hpp"

namespace oxu::codegen::order {
namespace {

// Largest payload whose byte length fits in u32.
constexpr std::uint32_t kMaxRepairWords = 0x3FFFFFFF;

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
std::vector<bool> neighborhood_of(const TransferTiles& tiles, std::uint16_t tile_count,
                                  std::span<const std::size_t> current, const std::vector<bool>& critical) {
  const std::size_t n = critical.size();
  std::vector<std::vector<std::size_t>> per_tile(tile_count);
  for (const std::size_t t : current) {
    if (t >= n) continue;
    for (const std::uint16_t tile : tiles.all(t)) {
      std::vector<std::size_t>& list = per_tile[tile];
      if (list.empty() || list.back() != t) list.push_back(t);
    }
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

// The work of the model's tiles before any placement: each transfer's items
// counted on every tile it names, once per naming.
void add_tile_work(std::vector<RepairTileState>& model, const TransferTiles& tiles,
                   std::span<const std::uint32_t> items) {
  for (std::size_t t = 0; t < items.size(); ++t) {
    for (const std::uint16_t tile : tiles.all(t)) model[tile].tile_work += items[t];
  }
}

// Places `transfer` at `start` in the tile model: its senders and receivers
// are busy until it finishes, its receivers last received up to the end of
// its words, and its items leave every tile's work. False, with the model
// unchanged, when the finish or a receive end leaves u32.
bool place_in_model(RepairState& state, const TransferTiles& tiles, std::size_t transfer, std::uint32_t start,
                    std::uint32_t items) {
  const PendingTransfer& pending = state.pending[transfer];
  const std::optional<std::uint32_t> finish = exchange::checked_add(start, items);
  if (!finish || pending.words > kMaxRepairWords) return false;
  for (const std::uint16_t tile : tiles.senders(transfer)) state.tiles[tile].send_free = *finish;
  for (const auto& [tile, address] : pending.destinations) {
    state.tiles[tile].receive_free = *finish;
    state.tiles[tile].last_receive_end = exchange::checked_add(address, 4 * pending.words);
  }
  for (const std::uint16_t tile : tiles.all(transfer)) {
    state.tiles[tile].tile_work = exchange::saturating_sub_u64(state.tiles[tile].tile_work, items);
  }
  return true;
}

// The list schedule of the tile model: the best offer is placed at its
// earliest start, then the transfers it released join their groups. Nothing
// when the model leaves u32 or the graph has a cycle.
std::optional<std::vector<std::size_t>> repaired_order(RepairState& state, DependencyGraph& graph,
                                                       const TransferTiles& tiles,
                                                       std::span<const std::uint32_t> items) {
  const std::size_t n = state.pending.size();
  RepairGroups groups(state, graph.predecessor_count);
  std::vector<std::size_t> order;
  order.reserve(n);
  while (const std::optional<RepairReady> offer = groups.take_best(state)) {
    const std::size_t t = offer->transfer;
    if (!place_in_model(state, tiles, t, offer->earliest_start, items[t])) return std::nullopt;
    order.push_back(t);
    for (const std::size_t successor : graph.successors[t]) {
      if (--graph.predecessor_count[successor] == 0) groups.make_ready(successor, state);
    }
    groups.renew(state);
  }
  if (order.size() != n) return std::nullopt;
  return order;
}

}  // namespace

std::vector<bool> critical_neighborhood(std::span<const PendingTransfer> pending, std::uint16_t tile_count,
                                        const MaterializedSchedule& best) {
  return neighborhood_of(TransferTiles(pending, tile_count), tile_count, best.order,
                         critical_transfers(best, pending.size()));
}

std::vector<std::size_t> critical_neighborhood_order(std::span<const PendingTransfer> pending, std::uint16_t tile_count,
                                                     const MaterializedSchedule& best,
                                                     const PhaseDependencies* dependencies) {
  const std::vector<std::size_t>& current = best.order;
  const std::size_t n = pending.size();
  // Transfer indices go into 32 bits of the queue's keys.
  if (n > std::numeric_limits<std::uint32_t>::max()) return current;

  const TransferTiles tiles(pending, tile_count);
  std::vector<bool> neighborhood = neighborhood_of(tiles, tile_count, current, critical_transfers(best, n));
  if (std::count(neighborhood.begin(), neighborhood.end(), true) < 2) return current;

  std::vector<std::uint32_t> items(n, 0);
  for (std::size_t t = 0; t < n; ++t) items[t] = item_count(pending[t].width, pending[t].words);
  RepairState state(pending, positions_in(current, n), neighborhood, floor_sqrt(n), tile_count);
  add_tile_work(state.tiles, tiles, items);

  DependencyGraph graph = dependency_graph(pending, tile_count, dependencies);
  std::optional<std::vector<std::size_t>> order = repaired_order(state, graph, tiles, items);
  return order ? std::move(*order) : current;
}

}  // namespace oxu::codegen::order
