#pragma once
// PlacementRecorder: turns what moved a placement into StartMoves of a
// PlacementWhy, naming the earlier transfer behind each move. It reads the
// schedule as it stands before the placement (the activities and the
// frontiers); the placement itself is unchanged by it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/memory_hazards.hpp"
#include "oxu/codegen/pending_transfer.hpp"
#include "oxu/codegen/placement_log.hpp"
#include "oxu/exchange/offset_move.hpp"
#include "oxu/exchange/phase_program_builder.hpp"

namespace oxu::codegen {

class PlacementRecorder {
 public:
  PlacementRecorder(PlacementWhy& why, const PendingTransfer& transfer,
                    std::span<const std::vector<ExchangeActivity>> activities, std::span<const TileFrontier> frontiers)
      : why_(why), transfer_(transfer), activities_(activities), frontiers_(frontiers) {}

  // The request itself: `predecessor`'s completion (when known).
  void requested(std::uint32_t request, std::optional<std::size_t> predecessor, const PendingTransfer* earlier);
  // Where the builder's offset search appends its raises; record_offset_moves
  // turns those appended so far into StartMoves, in order.
  [[nodiscard]] exchange::OffsetMoves* offset_moves() { return &offset_moves_; }
  void record_offset_moves();
  // The memory check moved the offset from `from` to `to`, for `timing`.
  void memory_moved(std::uint32_t from, std::uint32_t to, std::span<const TileMemorySchedule> memory,
                    const exchange::PhaseTransferTiming& timing);
  void placed(std::uint32_t offset);

 private:
  void offset_moved(const exchange::OffsetMove& move);
  // The transfer whose send on `tile` starts at `start` (a sender row).
  [[nodiscard]] std::optional<std::size_t> row_owner(std::uint16_t tile, std::uint32_t start) const;
  // The transfer whose paired send holds `tile` until `end`.
  [[nodiscard]] std::optional<std::size_t> hold_owner(std::uint16_t tile, std::uint32_t end) const;
  // The activity of `kind` on `tile` whose window is [start, end).
  [[nodiscard]] const ExchangeActivity* window_owner(std::uint16_t tile, ExchangeActivityKind kind,
                                                     std::uint32_t start, std::uint32_t end) const;

  PlacementWhy& why_;
  const PendingTransfer& transfer_;
  std::span<const std::vector<ExchangeActivity>> activities_;
  std::span<const TileFrontier> frontiers_;
  exchange::OffsetMoves offset_moves_;
};

// The first byte that both transfers touch on one tile where at least one of
// them writes: the later transfer's reads, then its writes in destination
// order, against the earlier's reads and writes. Absent when there is none.
struct SharedByte {
  std::uint16_t tile = 0;
  std::uint32_t address = 0;
  bool later_writes = false;
};
[[nodiscard]] std::optional<SharedByte> first_shared_byte(const PendingTransfer& earlier, const PendingTransfer& later);

}  // namespace oxu::codegen
