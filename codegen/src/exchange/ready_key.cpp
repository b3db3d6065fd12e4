#include "ready_key.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace oxu::codegen {

ReadyKeys::ReadyKeys(std::span<const PendingTransfer> pending) : rank_of_(pending.size()), by_rank_(pending.size()) {
  // The fields of ReadyTransfer's order after the ready cycle and the work.
  struct Static {
    std::size_t destination_count;
    std::uint32_t items;
    std::uint16_t source;
    std::uint32_t transfer;
  };
  std::vector<Static> fields;
  fields.reserve(pending.size());
  for (std::size_t t = 0; t < pending.size(); ++t) {
    const PendingTransfer& transfer = pending[t];
    fields.push_back(Static{transfer.destinations.size(), item_count(transfer.width, transfer.words), transfer.source,
                            static_cast<std::uint32_t>(t)});
  }
  // Most urgent first: more destinations, more items, lower source, lower index.
  std::sort(fields.begin(), fields.end(), [](const Static& a, const Static& b) {
    return std::tie(b.destination_count, b.items, a.source, a.transfer) <
           std::tie(a.destination_count, a.items, b.source, b.transfer);
  });
  for (std::size_t rank = 0; rank < fields.size(); ++rank) {
    by_rank_[rank] = fields[rank].transfer;
    rank_of_[fields[rank].transfer] = static_cast<std::uint32_t>(rank);
  }
}

FixedWorkKeys::FixedWorkKeys(std::span<const PendingTransfer> pending, std::vector<std::uint64_t> work)
    : work_(std::move(work)), rank_of_(pending.size()), by_rank_(pending.size()) {
  // ReadyTransfer's order after the ready cycle: more endpoint work, more
  // destinations, more items, lower source, lower index.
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
    fields.push_back(Static{work_[t], transfer.destinations.size(), item_count(transfer.width, transfer.words),
                            transfer.source, static_cast<std::uint32_t>(t)});
  }
  std::sort(fields.begin(), fields.end(), [](const Static& a, const Static& b) {
    return std::tie(b.work, b.destination_count, b.items, a.source, a.transfer) <
           std::tie(a.work, a.destination_count, a.items, b.source, b.transfer);
  });
  for (std::size_t rank = 0; rank < fields.size(); ++rank) {
    by_rank_[rank] = fields[rank].transfer;
    rank_of_[fields[rank].transfer] = static_cast<std::uint32_t>(rank);
  }
}

ReadyTransfer FixedWorkKeys::unpack(Key key, std::span<const PendingTransfer> pending) const {
  const std::size_t t = transfer(key);
  const PendingTransfer& transfer = pending[t];
  return ReadyTransfer{work_[t], transfer.destinations.size(), t, ready_cycle(key),
                       item_count(transfer.width, transfer.words), transfer.source};
}

ReadyTransfer ReadyKeys::unpack(const ReadyKey& key, std::span<const PendingTransfer> pending) const {
  const std::size_t t = transfer(key);
  const PendingTransfer& transfer = pending[t];
  return ReadyTransfer{endpoint_work(key), transfer.destinations.size(), t, ready_cycle(key),
                       item_count(transfer.width, transfer.words), transfer.source};
}

}  // namespace oxu::codegen
