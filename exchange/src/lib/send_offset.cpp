#include "oxu/exchange/send_offset.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "oxu/exchange/checked.hpp"

namespace oxu::exchange {
namespace {

// The first row that ends after `cycle`.
std::size_t first_ending_after(const std::vector<ScheduledSenderRow>& rows, std::uint32_t cycle) {
  const auto it = std::upper_bound(rows.begin(), rows.end(), cycle,
                                   [](std::uint32_t c, const ScheduledSenderRow& row) { return c < row.end_cycle; });
  return static_cast<std::size_t>(it - rows.begin());
}

}  // namespace

// The rule, one step at a time: a send over [S, E) that overlaps a row moves
// to start at that row's end; one that begins on or just before a receive
// control moves one cycle on; repeat until neither holds. Moving past a row
// lands the send at the row's end, where (rows being sorted, disjoint and
// each sending for at least a cycle) it overlaps the next row exactly when
// the gap before that row is shorter than the send. So a whole run of
// such rows is crossed at once, to the end of the row before the first gap
// that is long enough, which is where the steps would land. The send's end
// only grows along the steps, so if one of the skipped steps overflowed, the
// landing overflows too and the same error results.
std::expected<std::uint32_t, ExchangeError> earliest_send_offset(const TileProgramSchedule& tile,
                                                                 const SenderRowTiming& send, std::uint32_t from,
                                                                 OffsetMoves* moves, std::uint16_t tile_index) {
  const std::vector<ScheduledSenderRow>& rows = tile.senders();
  // sender_row_timing never ends a send before it starts.
  const std::uint32_t length = saturating_sub(send.end_cycle, send.start_cycle);
  std::uint32_t o = from;
  // The first row that ends after the send starts. The offset only grows, so
  // this cursor only moves forward.
  std::size_t next = first_ending_after(rows, saturating_add(o, send.start_cycle));
  for (;;) {
    const auto send_start = checked_add(o, send.start_cycle);
    const auto send_end = checked_add(o, send.end_cycle);
    if (!send_start || !send_end) return std::unexpected(ExchangeError::schedule("send offset overflow"));
    while (next < rows.size() && rows[next].end_cycle <= *send_start) ++next;
    if (next < rows.size() && rows[next].start_cycle < *send_end) {
      if (rows[next].end_cycle < send.start_cycle) return std::unexpected(ExchangeError::schedule("send offset order"));
      // Rows after `next` end later still, so the order check holds for them.
      next = tile.sender_rows().first_gap_at_least(next, length);
      const std::uint32_t after_row = rows[next - 1].end_cycle - send.start_cycle;
      if (moves != nullptr) {
        moves->push_back(OffsetMove{OffsetRule::SenderRow, tile_index, o, after_row, rows[next - 1].end_cycle,
                                    rows[next - 1].start_cycle});
      }
      o = after_row;
      continue;
    }
    if (tile.receive_control_near(*send_start)) {
      const auto later = checked_add(o, 1);
      if (!later) return std::unexpected(ExchangeError::schedule("send offset overflow"));
      if (moves != nullptr) {
        moves->push_back(
            OffsetMove{OffsetRule::SendBesideReceiveControl, tile_index, o, *later, *send_start, std::nullopt});
      }
      o = *later;
      continue;
    }
    return o;
  }
}

}  // namespace oxu::exchange
