#pragma once
// SenderRows: a tile's send timeline, its rows sorted by start cycle, with an
// index that finds the next stretch long enough for a send.
//
// The rows are disjoint, and each sends for at least one cycle. The gap
// before row k is rows[k].start_cycle - rows[k - 1].end_cycle. A send that
// meets a row has to move past it and past every following row whose gap is
// shorter than the send; on a busy tile that is a long run of rows. The index
// keeps the largest gap of each block of consecutive rows, so that such a run
// is crossed a block at a time. Rows and index change together, by insert()
// only, so the index cannot miss an insertion.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "oxu/exchange/row_timing.hpp"
#include "oxu/exchange/small_vector.hpp"

namespace oxu::exchange {

class SenderRows {
 public:
  static constexpr std::size_t kBlockRows = 64;

  [[nodiscard]] const std::vector<ScheduledSenderRow>& rows() const { return rows_; }

  // Inserts `row` before rows()[index]; the caller keeps the rows sorted and
  // disjoint.
  void insert(std::size_t index, const ScheduledSenderRow& row);

  // The first k in (after, rows().size()) whose gap is at least `length`, or
  // rows().size() when there is none.
  [[nodiscard]] std::size_t first_gap_at_least(std::size_t after, std::uint32_t length) const;

  // Room for this many rows (a hint).
  void reserve(std::size_t rows) {
    rows_.reserve(rows);
    block_max_.reserve(rows / kBlockRows + 1);
  }

 private:
  void index_insertion(std::size_t index);

  std::vector<ScheduledSenderRow> rows_;
  // Empty until the rows fill more than one block (the first block is never
  // looked up: a search starts inside it, so most tiles need no index), then
  // the largest gap of rows [b * kBlockRows, (b + 1) * kBlockRows); row 0
  // counts as a gap of 0. Most tiles send a few rows; their schedules, which
  // the builder copies for every append, copy this without an allocation.
  SmallVector<std::uint32_t, 4> block_max_{};
};

}  // namespace oxu::exchange
