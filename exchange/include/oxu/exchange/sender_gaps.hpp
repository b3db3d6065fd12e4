#pragma once
// SenderGapIndex: finds the next stretch of a tile's send timeline that is
// long enough for a send.
//
// A tile's sender rows are sorted and disjoint, and each sends for at least
// one cycle. The gap before row k is rows[k].start_cycle -
// rows[k - 1].end_cycle. A send that meets a row has to move past it and past
// every following row whose gap is shorter than the send; on a busy tile that
// is a long run of rows. The index keeps the largest gap of each block of
// consecutive rows, so that such a run is crossed a block at a time. The tile
// schedule owns one, updates it after every insertion, and copies it with its
// rows.

#include <cstddef>
#include <cstdint>
#include <span>

#include "oxu/exchange/row_timing.hpp"
#include "oxu/exchange/small_vector.hpp"

namespace oxu::exchange {

class SenderGapIndex {
 public:
  static constexpr std::size_t kBlockRows = 64;

  // Records that rows[index] has just been inserted into `rows`. The first
  // block is never looked up (a search starts inside it), so a tile with no
  // more rows than one block needs no index at all; most tiles are such.
  void inserted(std::span<const ScheduledSenderRow> rows, std::size_t index) {
    if (rows.size() > kBlockRows) index_insertion(rows, index);
  }

  // The first k in (after, rows.size()) whose gap is at least `length`, or
  // rows.size() when there is none. `rows` are the rows the index follows.
  [[nodiscard]] std::size_t first_gap_at_least(std::span<const ScheduledSenderRow> rows, std::size_t after,
                                               std::uint32_t length) const;

  // Room for this many rows (a hint).
  void reserve(std::size_t rows) { block_max_.reserve(rows / kBlockRows + 1); }

 private:
  void index_insertion(std::span<const ScheduledSenderRow> rows, std::size_t index);

  // Empty until the rows fill more than one block, then the largest gap of rows [b * kBlockRows, (b + 1) * kBlockRows);
  // row 0 counts as a gap of 0. Most tiles send a few rows; their schedules, which the builder copies for every append,
  // copy this without an allocation.
  SmallVector<std::uint32_t, 4> block_max_{};
};

}  // namespace oxu::exchange
