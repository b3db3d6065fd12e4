#pragma once
// The sender side of the earliest-offset search: the first offset at or
// after a given one at which a sender row fits its tile, that is, its send
// overlaps no placed sender row and does not begin on, or one cycle before,
// a receive control of the tile.

#include <cstdint>
#include <expected>

#include "oxu/exchange/error.hpp"
#include "oxu/exchange/offset_move.hpp"
#include "oxu/exchange/row_timing.hpp"
#include "oxu/exchange/tile_program_schedule.hpp"

namespace oxu::exchange {

// `send` is the row's timing at offset 0. Errors: "send offset overflow"
// when the send would end past the last cycle, "send offset order" when a
// row in the way ends before the send's own start. With `moves`, every raise
// of the offset is appended to it, as a rule of the tile `tile_index`.
[[nodiscard]] std::expected<std::uint32_t, ExchangeError> earliest_send_offset(const TileProgramSchedule& tile,
                                                                               const SenderRowTiming& send,
                                                                               std::uint32_t from,
                                                                               OffsetMoves* moves = nullptr,
                                                                               std::uint16_t tile_index = 0);

}  // namespace oxu::exchange
