/*
 * Works out when a transfer's rows act, relative to its offset, by building the transfer's route
 * and timing its sender row and each receiver row at offset 0. The sender's end and horizon give
 * the first values of completion and finish. Each receiver window can then only raise them,
 * through std::max.
 */
#include "relative_transfer_timing.hpp"

#include <algorithm>

#include "oxu/exchange/result.hpp"
#include "oxu/exchange/row_timing.hpp"
#include "transfer_route.hpp"

namespace oxu::codegen {

std::expected<RelativeTransferTiming, ExchangeLoweringError> relative_transfer_timing(const PhaseContext& context,
                                                                                      std::size_t t) {
  const PendingTransfer& transfer = context.pending[t];
  RelativeTransferTiming timing;
  timing.items = item_count(transfer.width, transfer.words);
  // The route is built with the item count just computed, so every receive window below is timed
  // for that same payload length.
  OXU_TRY_ASSIGN(const TransferRoute route, build_transfer_route(context, t, timing.items));
  // The builder refuses rows that do not match the receivers the same way.
  if (route.rows.receivers.size() != route.receivers.size()) {
    return std::unexpected(exchange::ExchangeError::schedule("receiver row count"));
  }
  OXU_TRY_ASSIGN(const exchange::SenderRowTiming send, exchange::sender_row_timing(route.rows.sender, 0));
  timing.send_start = send.start_cycle;
  timing.send_end = send.end_cycle;
  timing.send_memory_end = send.horizon;
  timing.completion = send.end_cycle;
  timing.finish = send.horizon;
  // Only the first blocked tile is kept as the held tile; with none blocked, held stays empty.
  if (!route.blocked.empty()) timing.held = route.blocked.front();
  timing.receives.reserve(route.receivers.size());
  for (std::size_t r = 0; r < route.receivers.size(); ++r) {
    OXU_TRY_ASSIGN(const exchange::ReceiveRowTiming row, exchange::receive_row_timing(route.rows.receivers[r], 0));
    // At offset 0 with no receive before it; the cycles used here are the
    // same after any receive state.
    OXU_TRY_ASSIGN(const exchange::ScheduledReceiverWindow window,
                   exchange::scheduled_receive_window(row, 0, timing.items, std::nullopt));
    timing.receives.push_back(RelativeReceive{route.receivers[r], window.stream_start, window.pointer_cycle});
    // Example: a send that ends at 20 with payload ends of 18 and 24 gives completion 24.
    timing.completion = std::max(timing.completion, window.payload_end);
    timing.finish = std::max(timing.finish, window.end_cycle);
  }
  return timing;
}

}  // namespace oxu::codegen
