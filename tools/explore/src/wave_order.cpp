/*
 * Assigns waves greedily and then orders the transfers. transfer_waves visits transfers from most
 * to fewest items and gives each the first wave in which none of its sending tiles sends and none
 * of its destination tiles receives. BusyWaves grows per tile only as far as needed. wave_order is
 * a topological sort whose ready set is a min-heap on (wave, index).
 */
#include "wave_order.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace oxu::explore {
namespace {

// The waves a tile's sender or receiver is busy in.
using BusyWaves = std::vector<std::vector<bool>>;

bool busy(const BusyWaves& waves, std::uint16_t tile, std::size_t wave) {
  // Waves past a tile's recorded length were never occupied, so they count as free.
  return wave < waves[tile].size() && waves[tile][wave];
}

void occupy(BusyWaves& waves, std::uint16_t tile, std::size_t wave) {
  // Grows the tile's row just enough to cover the wave.
  if (waves[tile].size() <= wave) waves[tile].resize(wave + 1, false);
  waves[tile][wave] = true;
}

}  // namespace

std::vector<std::size_t> transfer_waves(std::span<const codegen::PendingTransfer> pending, std::uint16_t tile_count) {
  std::vector<std::size_t> by_length(pending.size());
  for (std::size_t t = 0; t < pending.size(); ++t) by_length[t] = t;
  // Descending item count; the stable sort keeps index order among transfers of equal length.
  std::stable_sort(by_length.begin(), by_length.end(), [&](std::size_t a, std::size_t b) {
    return codegen::item_count(pending[a].width, pending[a].words) >
           codegen::item_count(pending[b].width, pending[b].words);
  });
  BusyWaves sending(tile_count);
  BusyWaves receiving(tile_count);
  std::vector<std::size_t> waves(pending.size(), 0);
  std::vector<std::uint16_t> senders;
  for (const std::size_t t : by_length) {
    const codegen::PendingTransfer& transfer = pending[t];
    // The source sends, and so does the partner partner_in_phase returns, when there is one.
    senders.assign(1, transfer.source);
    if (const auto partner = codegen::partner_in_phase(transfer, tile_count)) senders.push_back(*partner);
    const auto free_in = [&](std::size_t wave) {
      for (const std::uint16_t tile : senders) {
        if (busy(sending, tile, wave)) return false;
      }
      for (const auto& [tile, address] : transfer.destinations) {
        if (busy(receiving, tile, wave)) return false;
      }
      return true;
    };
    std::size_t wave = 0;
    while (!free_in(wave)) ++wave;
    waves[t] = wave;
    for (const std::uint16_t tile : senders) occupy(sending, tile, wave);
    for (const auto& [tile, address] : transfer.destinations) occupy(receiving, tile, wave);
  }
  return waves;
}

std::vector<std::size_t> wave_order(std::span<const codegen::PendingTransfer> pending, std::uint16_t tile_count,
                                    const codegen::PhaseDependencies& dependencies) {
  const std::vector<std::size_t> waves = transfer_waves(pending, tile_count);
  using Entry = std::pair<std::size_t, std::size_t>;  // (wave, transfer)
  // std::greater makes a min-heap: the lowest wave leaves first, then the lowest transfer index.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
  std::vector<std::size_t> waiting(pending.size(), 0);
  for (std::size_t t = 0; t < pending.size(); ++t) {
    // Counts the predecessors not yet placed; transfers with none are ready at once.
    waiting[t] = dependencies.predecessors(t).size();
    if (waiting[t] == 0) ready.emplace(waves[t], t);
  }
  std::vector<std::size_t> order;
  order.reserve(pending.size());
  while (!ready.empty()) {
    const std::size_t t = ready.top().second;
    ready.pop();
    order.push_back(t);
    for (const std::size_t s : dependencies.successors(t)) {
      // A successor becomes ready when its last predecessor has been placed.
      if (--waiting[s] == 0) ready.emplace(waves[s], s);
    }
  }
  return order;
}

}  // namespace oxu::explore
