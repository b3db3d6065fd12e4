/*
 * Builds each transfer's route from the phase topology and writes its addresses into the generated
 * rows. build_transfer_route picks one of three shapes (paired multicast, point-to-point or plain
 * multicast), then patches each destination address into the receiver row at the same position
 * with patch_receive_address and the first source address into the sender row.
 * TransferRoutes::build calls it once per pending transfer, in index order, and keeps each result,
 * value or error, in the slot of its transfer.
 */
#include "transfer_route.hpp"

#include "oxu/exchange/instruction_words.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::codegen {
namespace {

using exchange::ExchangeError;
using exchange::MulticastExchange;

// Writes a destination address into a multicast receiver row: into the
// first receive-pointer control, or into the operand word of the first
// receive-only SENDPICP.
std::expected<void, ExchangeError> patch_receive_address(exchange::ExchangeRow& row, std::uint32_t address) {
  // The address must be word-aligned and at most 0xFFFFC, and it is stored in 4-byte units: 0x1000
  // is written as 0x400.
  if (address % 4 != 0 || address > 0xFFFFC) return std::unexpected(ExchangeError::address(address));
  const std::uint32_t units = address / 4;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::uint32_t word = row[i];
    // Only the first word that matches is patched; words below 0xF0000000 that do not match the
    // receive-pointer pattern are passed over.
    if (word < 0xF0000000) {
      if ((word & 0xFC040000) == 0x60000000) {
        row[i] = (word & 0x63F80000) | units;
        return {};
      }
      continue;
    }
    if ((word & 0x08000000) != 0) {
      ++i;  // a paired-format SENDPICP and its operand word
      continue;
    }
    // A receive-only SENDPICP needs the operand word after it; when it is the row's last word, the
    // row is reported as a schedule error instead.
    if (i + 1 >= row.size()) return std::unexpected(ExchangeError::schedule("truncated SENDPICP payload"));
    // units is at most 0x3FFFF, so it fits the 18 low bits this mask clears; the upper operand
    // bits are kept.
    row[i + 1] = (row[i + 1] & 0xFFFC0000) | units;
    return {};
  }
  // The row held no word that can take the address.
  return std::unexpected(ExchangeError::address(address));
}

}  // namespace

std::expected<TransferRoute, ExchangeLoweringError> build_transfer_route(const PhaseContext& context, std::size_t t,
                                                                         std::uint32_t items) {
  const PendingTransfer& transfer = context.pending[t];
  const std::uint16_t source = transfer.source;
  const bool paired = transfer.width == ExchangeItemWidth::Paired64;
  const std::size_t destination_count = transfer.destinations.size();

  exchange::SmallVector<std::uint16_t, 4> receivers;
  receivers.reserve(destination_count);
  for (const auto& [tile, address] : transfer.destinations) receivers.push_back(tile);

  MulticastExchange route;
  exchange::SmallVector<std::uint16_t, 2> blocked;
  // Only a single-destination Word32 transfer qualifies, and only when its receiver expects
  // exactly this one transfer at an incoming base equal to the destination address. Its receiver
  // row comes from finalize_point_receiver and is not address-patched below. The && order checks
  // the destination count before receivers[0] is read.
  const bool point_to_point = !paired && destination_count == 1 && context.receive_counts[receivers[0]] == 1 &&
                              context.incoming_bases[receivers[0]] == transfer.destinations[0].second;
  if (paired) {
    OXU_TRY_ASSIGN(const std::uint16_t route_partner, context.topology.paired_logical(source));
    // A paired route is sized by its item count; the other two shapes use the word count.
    OXU_TRY_ASSIGN(route, context.topology.paired_multicast(source, receivers, items));
    blocked.push_back(route_partner);
  } else if (point_to_point) {
    OXU_TRY_ASSIGN(const exchange::PointToPointExchange exchange,
                   context.topology.point_to_point(source, receivers[0], transfer.words));
    OXU_TRY_ASSIGN(const exchange::ExchangeRow receiver_row,
                   exchange::finalize_point_receiver(exchange.source_patch_index, exchange.receiver,
                                                     context.topology.tiles[source]));
    route = MulticastExchange{{receiver_row}, exchange.sender};
  } else {
    OXU_TRY_ASSIGN(route, context.topology.multicast(source, receivers, transfer.words, 0));
  }
  // Receiver rows match destinations by position; destinations beyond the route's receiver rows
  // get no patch.
  if (!point_to_point) {
    for (std::size_t i = 0; i < std::min(destination_count, route.receivers.size()); ++i) {
      OXU_TRY(patch_receive_address(route.receivers[i], transfer.destinations[i].second));
    }
  }
  // Requires at least one source address; only the first is written into the sender row.
  OXU_TRY(exchange::patch_sender_address(route.sender, transfer.source_addresses.front()));
  return TransferRoute{std::move(route), std::move(receivers), std::move(blocked)};
}

TransferRoutes TransferRoutes::build(const PhaseContext& context) {
  TransferRoutes routes;
  routes.routes_.reserve(context.pending.size());
  for (std::size_t t = 0; t < context.pending.size(); ++t) {
    const PendingTransfer& transfer = context.pending[t];
    // A failed route stays in slot t as its error, so of(t) always lines up with transfer index t.
    routes.routes_.push_back(build_transfer_route(context, t, item_count(transfer.width, transfer.words)));
  }
  return routes;
}

}  // namespace oxu::codegen
