#pragma once
// The invariant checker's live sets: what a tile holds at one cycle while the
// checker sweeps its windows in time order.
//
// LiveElementRanges holds the element ranges of the live memory windows and
// answers whether one of them shares an element with a given range (two
// Fenwick trees of range ends over a fixed, sorted set of keys);
// LiveTransfers holds the transfers of the live transmit windows and answers
// whether one of them is another transfer than a given one.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace oxu::codegen {

// A closed range of element keys, or of their positions among a sorted set
// of keys.
struct ElementRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// A Fenwick tree of counts over positions 0..size-1 (`node & (~node + 1)` is
// the lowest set bit of a node number).
class PositionCounts {
 public:
  void reset(std::size_t size) { tree_.assign(size + 1, 0); }
  void increment(std::size_t position) {
    for (std::size_t node = position + 1; node < tree_.size(); node += node & (~node + 1)) ++tree_[node];
  }
  void decrement(std::size_t position) {
    for (std::size_t node = position + 1; node < tree_.size(); node += node & (~node + 1)) --tree_[node];
  }
  // The count at positions below `position`.
  [[nodiscard]] std::size_t below(std::size_t position) const {
    std::size_t sum = 0;
    for (std::size_t node = position; node > 0; node &= node - 1) sum += tree_[node];
    return sum;
  }

 private:
  std::vector<std::size_t> tree_;
};

// A multiset of element ranges, each given by the positions of its ends in
// a fixed, sorted set of keys (every range end that will be inserted),
// answering whether some range shares a key with a given range.
class LiveElementRanges {
 public:
  void reset(std::size_t keys) {
    firsts_.reset(keys);
    lasts_.reset(keys);
    live_ = 0;
  }
  void insert(ElementRange range) {
    firsts_.increment(range.first);
    lasts_.increment(range.last);
    ++live_;
  }
  void erase(ElementRange range) {
    firsts_.decrement(range.first);
    lasts_.decrement(range.last);
    --live_;
  }
  [[nodiscard]] bool shares_element(ElementRange range) const {
    // A live range misses `range` when it lies wholly above it or wholly
    // below it; since first <= last on both sides, never both.
    const std::size_t starting_at_or_below = firsts_.below(std::size_t{range.last} + 1);
    const std::size_t above = live_ - starting_at_or_below;
    const std::size_t below = lasts_.below(range.first);
    return live_ > above + below;
  }

 private:
  PositionCounts firsts_;
  PositionCounts lasts_;
  std::size_t live_ = 0;
};

// A multiset of transfer indices, answering whether it holds some other
// transfer than a given one. A tile has few transmit windows live at once,
// so the distinct indices sit in a short list with their counts.
class LiveTransfers {
 public:
  void clear() {
    counts_.clear();
    total_ = 0;
  }
  void insert(std::uint32_t transfer) {
    const std::size_t entry = position(transfer);
    if (entry == counts_.size()) {
      counts_.emplace_back(transfer, 1);
    } else {
      ++counts_[entry].second;
    }
    ++total_;
  }
  void erase(std::uint32_t transfer) {
    const std::size_t entry = position(transfer);
    if (--counts_[entry].second == 0) {
      counts_[entry] = counts_.back();
      counts_.pop_back();
    }
    --total_;
  }
  [[nodiscard]] bool holds_other_than(std::uint32_t transfer) const {
    const std::size_t entry = position(transfer);
    return total_ > (entry == counts_.size() ? 0 : counts_[entry].second);
  }

 private:
  // Where `transfer` is in the list, or the list's length.
  [[nodiscard]] std::size_t position(std::uint32_t transfer) const {
    std::size_t entry = 0;
    while (entry < counts_.size() && counts_[entry].first != transfer) ++entry;
    return entry;
  }

  std::vector<std::pair<std::uint32_t, std::size_t>> counts_;
  std::size_t total_ = 0;
};

}  // namespace oxu::codegen
