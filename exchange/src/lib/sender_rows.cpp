#include "oxu/exchange/sender_rows.hpp"

#include <algorithm>
#include <span>

#include "oxu/exchange/checked.hpp"

namespace oxu::exchange {
namespace {

constexpr std::size_t kBlock = SenderRows::kBlockRows;

// Rows are sorted and disjoint, so a row never starts before the previous
// one ends.
std::uint32_t gap_before(std::span<const ScheduledSenderRow> rows, std::size_t k) {
  return k == 0 ? 0 : saturating_sub(rows[k].start_cycle, rows[k - 1].end_cycle);
}

std::size_t block_count(std::size_t rows) { return (rows + kBlock - 1) / kBlock; }

}  // namespace

void SenderRows::insert(std::size_t index, const ScheduledSenderRow& row) {
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), row);
  if (rows_.size() > kBlockRows) index_insertion(index);
}

void SenderRows::index_insertion(std::size_t index) {
  const std::span<const ScheduledSenderRow> rows = rows_;
  const std::size_t last = rows.size() - 1;
  if (index == last && !block_max_.empty()) {
    // An appended row adds one gap and moves none.
    const std::uint32_t gap = gap_before(rows, last);
    if (last / kBlock == block_max_.size()) {
      block_max_.push_back(gap);
    } else {
      block_max_.back() = std::max(block_max_.back(), gap);
    }
    return;
  }
  // A row inserted between others splits a gap in two and moves every later
  // gap one row on, across block boundaries: the blocks from its own are
  // recomputed, as the insertion itself moves those rows. The first row past
  // one block builds the whole index.
  const std::size_t first_block = block_max_.empty() ? 0 : index / kBlock;
  block_max_.resize(block_count(rows.size()));
  for (std::size_t b = first_block; b < block_max_.size(); ++b) {
    std::uint32_t widest = 0;
    const std::size_t end = std::min(rows.size(), (b + 1) * kBlock);
    for (std::size_t k = b * kBlock; k < end; ++k) widest = std::max(widest, gap_before(rows, k));
    block_max_[b] = widest;
  }
}

std::size_t SenderRows::first_gap_at_least(std::size_t after, std::uint32_t length) const {
  const std::span<const ScheduledSenderRow> rows = rows_;
  // Row by row, but a whole block at once when it starts at a block whose
  // widest gap is too short. Only that bound matters for the answer: a block
  // maximum that were too high would cost a scan of the block, never a gap.
  std::size_t k = after + 1;
  while (k < rows.size()) {
    if (k % kBlock == 0 && block_max_[k / kBlock] < length) {
      k += kBlock;
      continue;
    }
    if (gap_before(rows, k) >= length) return k;
    ++k;
  }
  return rows.size();
}

}  // namespace oxu::exchange
