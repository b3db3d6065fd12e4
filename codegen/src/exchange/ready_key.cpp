/*
 * Builds the static ranks behind ReadyKeys and FixedWorkKeys, and turns keys back into
 * ReadyTransfer entries. rank_transfers sorts every transfer once by its fixed fields, and the two
 * vectors it fills let a key carry a 32-bit rank in place of those fields.
 */
#include "ready_key.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace oxu::codegen {

namespace {

// Ranks the transfers by the fields of ReadyTransfer's order after the
// ready cycle: more endpoint work (the fixed `work` of each transfer, when
// given), more destinations, more items, lower source, lower index. Rank 0
// is the most urgent.
void rank_transfers(std::span<const PendingTransfer> pending, std::span<const std::uint64_t> work,
                    std::vector<std::uint32_t>& rank_of, std::vector<std::uint32_t>& by_rank) {
  struct Static {
    std::uint64_t work;
    std::size_t destination_count;
    std::uint32_t items;
    std::uint16_t source;
    std::uint32_t transfer;
  };
  std::vector<Static> fields;
  fields.reserve(pending.size());
  for (std::size_t t = 0; t < pending.size(); ++t) {
    const PendingTransfer& transfer = pending[t];
    fields.push_back(Static{work.empty() ? 0 : work[t], transfer.destinations.size(),
                            item_count(transfer.width, transfer.words), transfer.source,
                            static_cast<std::uint32_t>(t)});
  }
  // More work, destinations and items sort first; ties go to the lower source and then the lower
  // index, so no two transfers tie. For example, with equal work and destinations, a transfer of 8
  // items ranks ahead of one of 4.
  std::sort(fields.begin(), fields.end(), [](const Static& a, const Static& b) {
    return std::tie(b.work, b.destination_count, b.items, a.source, a.transfer) <
           std::tie(a.work, a.destination_count, a.items, b.source, b.transfer);
  });
  rank_of.resize(pending.size());
  by_rank.resize(pending.size());
  // rank_of and by_rank are inverse permutations, which transfer() relies on to recover a
  // transfer's index from a key.
  for (std::size_t rank = 0; rank < fields.size(); ++rank) {
    by_rank[rank] = fields[rank].transfer;
    rank_of[fields[rank].transfer] = static_cast<std::uint32_t>(rank);
  }
}

}  // namespace

// No work is given, so every work field is 0 and the rank ignores it; the endpoint work travels in
// each key instead.
ReadyKeys::ReadyKeys(std::span<const PendingTransfer> pending) { rank_transfers(pending, {}, rank_of_, by_rank_); }

FixedWorkKeys::FixedWorkKeys(std::span<const PendingTransfer> pending, std::vector<std::uint64_t> work)
    : work_(std::move(work)) {
  // Reads work_, because the parameter has been moved from.
  rank_transfers(pending, work_, rank_of_, by_rank_);
}

ReadyTransfer FixedWorkKeys::unpack(Key key, std::span<const PendingTransfer> pending) const {
  const std::size_t t = transfer(key);
  const PendingTransfer& transfer = pending[t];
  return ReadyTransfer{
      work_[t],       transfer.destinations.size(), t, ready_cycle(key), item_count(transfer.width, transfer.words),
      transfer.source};
}

ReadyTransfer ReadyKeys::unpack(const ReadyKey& key, std::span<const PendingTransfer> pending) const {
  const std::size_t t = transfer(key);
  const PendingTransfer& transfer = pending[t];
  return ReadyTransfer{
      endpoint_work(key), transfer.destinations.size(), t, ready_cycle(key), item_count(transfer.width, transfer.words),
      transfer.source};
}

}  // namespace oxu::codegen
