#pragma once
// RelativeTransferTiming: when a transfer's rows hold each of its tiles,
// counted from the transfer's offset (the cycle at which the Sync of all its
// rows runs).
//
// A transfer's rows follow from the transfer and the phase alone (its
// route), and placing them at an offset moves every cycle of their timing
// by that offset: the sender row's clock starts at the offset, and a
// receiver row's window moves its source, pointer and row end by it. Which
// receive controls a window keeps depends on what the tile received before,
// but none of the cycles below does. So `offset + value` is, in every
// schedule, the cycle at which the placed transfer does what the value names.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/exchange/small_vector.hpp"

namespace oxu::codegen {

// One destination's receive, relative to the offset.
struct RelativeReceive {
  std::uint16_t tile = 0;
  std::uint32_t stream_start = 0;  // the incoming stream is selected (source, or paired format start)
  std::uint32_t pointer = 0;       // the receive pointer is set; the payload runs `items` cycles from here
  friend bool operator==(const RelativeReceive&, const RelativeReceive&) = default;
};

struct RelativeTransferTiming {
  std::uint32_t items = 0;            // cycles each stream, payload and send runs
  std::uint32_t send_start = 0;       // the sender's first Send word
  std::uint32_t send_end = 0;         // one past its last Send word
  std::uint32_t send_memory_end = 0;  // the sender row's Return
  // The placement's end cycle: the send end or a payload end, whichever is
  // last. A transfer that depends on this one starts no earlier.
  std::uint32_t completion = 0;
  // The largest end of anything the rows leave on a tile: the send memory
  // end and every receive window's end. The phase lasts at least this long.
  std::uint32_t finish = 0;
  std::optional<std::uint16_t> held;                   // the tile a Paired64 sender holds while it sends
  exchange::SmallVector<RelativeReceive, 2> receives;  // in destination order
  friend bool operator==(const RelativeTransferTiming&, const RelativeTransferTiming&) = default;
};

// The relative timing of transfer `t`: its route as every placement builds
// it, and the row timings the phase program builder reads from it. Fails
// where those fail.
[[nodiscard]] std::expected<RelativeTransferTiming, ExchangeLoweringError> relative_transfer_timing(
    const PhaseContext& context, std::size_t t);

}  // namespace oxu::codegen
