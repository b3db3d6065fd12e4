#pragma once
// TransferTiles: the tiles of every transfer of a phase in one flat array.
//
// The schedulers read a transfer's tiles on every key they compute; the
// pending transfers keep them in separate heap blocks, one per transfer.
// Here they sit side by side: per transfer its sender tiles (the source,
// then the paired tile when it lies in the phase), then its destination
// tiles in destination order, a tile named twice listed twice.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oxu/codegen/pending_transfer.hpp"

namespace oxu::codegen {

class TransferTiles {
 public:
  TransferTiles(std::span<const PendingTransfer> pending, std::uint16_t tile_count);

  // The source, then the paired tile when it lies in the phase.
  [[nodiscard]] std::span<const std::uint16_t> senders(std::size_t transfer) const {
    return {tiles_.data() + begin_[transfer], sender_count_[transfer]};
  }
  // The destination tiles, in destination order.
  [[nodiscard]] std::span<const std::uint16_t> receivers(std::size_t transfer) const {
    const std::size_t first = begin_[transfer] + sender_count_[transfer];
    return {tiles_.data() + first, begin_[transfer + 1] - first};
  }
  // Senders, then receivers.
  [[nodiscard]] std::span<const std::uint16_t> all(std::size_t transfer) const {
    return {tiles_.data() + begin_[transfer], begin_[transfer + 1] - begin_[transfer]};
  }

 private:
  std::vector<std::size_t> begin_;  // per transfer, and one past the last
  std::vector<std::uint16_t> tiles_;
  std::vector<std::uint8_t> sender_count_;
};

}  // namespace oxu::codegen
