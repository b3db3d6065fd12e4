/*
 * Fills the flat tile array in one pass over the transfers. Each transfer records its start
 * offset, then its source, its partner when partner_in_phase returns one, and its destinations. A
 * final offset closes the last range.
 */
#include "transfer_tiles.hpp"

namespace oxu::codegen {

TransferTiles::TransferTiles(std::span<const PendingTransfer> pending, std::uint16_t tile_count) {
  begin_.reserve(pending.size() + 1);
  sender_count_.reserve(pending.size());
  for (const PendingTransfer& transfer : pending) {
    begin_.push_back(tiles_.size());
    tiles_.push_back(transfer.source);
    const std::optional<std::uint16_t> partner = partner_in_phase(transfer, tile_count);
    if (partner) tiles_.push_back(*partner);
    sender_count_.push_back(partner ? 2 : 1);
    for (const auto& [tile, address] : transfer.destinations) tiles_.push_back(tile);
  }
  // This sentinel lets receivers() and all() read begin_[transfer + 1] for the last transfer too.
  begin_.push_back(tiles_.size());
}

}  // namespace oxu::codegen
