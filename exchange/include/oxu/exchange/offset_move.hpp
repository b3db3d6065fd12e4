#pragma once
// OffsetMove: what moved a transfer's offset during an offset search.
//
// The search only raises the offset; each raise comes from one rule of the
// tiles involved. A search given a list of moves appends every raise to it,
// in the order they happen, so that a tool can explain why a transfer starts
// where it does. Without one the search does exactly the same work.

#include <cstdint>
#include <optional>
#include <vector>

namespace oxu::exchange {

enum class OffsetRule : std::uint8_t {
  SenderHeld,             // the sender tile is held by a paired send of a neighbour (its busy_until)
  SenderRow,              // the send would overlap a sender row of the tile: moved to that row's end
  SendBesideReceiveControl,  // the send would begin on, or one cycle before, a receive control
  BlockedTileBusy,        // a tile that must be idle while the sender sends is held or sending
  ReceiveStream,          // a receiver's previous receive stream or payload has not ended
  ReceiveControlClash,    // a receive control would meet another control or a send start
  InstructionAlignment,   // the trial encoding failed on instruction alignment
};

[[nodiscard]] const char* offset_rule_name(OffsetRule rule);

// One raise of the offset, from `from` to `to`, on `tile`. `bound_cycle` is
// the cycle the rule waited for (the row's end, the hold, the stream's end);
// for the one-cycle steps it is the cycle that clashed.
struct OffsetMove {
  OffsetRule rule = OffsetRule::SenderRow;
  std::uint16_t tile = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint32_t bound_cycle = 0;
  // The sender row of `tile` that was in the way, by its first send cycle
  // (rows on one tile never overlap): for SenderRow, the last row moved
  // past; for BlockedTileBusy, the tile's last row when that row, not the
  // tile's hold, kept it busy. Absent otherwise (a hold, or another rule).
  std::optional<std::uint32_t> row_start{};
  friend bool operator==(const OffsetMove&, const OffsetMove&) = default;
};

// Where a search appends its raises.
using OffsetMoves = std::vector<OffsetMove>;

}  // namespace oxu::exchange
