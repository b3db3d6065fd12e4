#pragma once
// LastWriters: which transfer wrote each part of one tile's memory last.
//
// Memory is addressed by segment index (the tile's access boundaries,
// compressed). A segment tree over the segments marks each node with the
// transfer that last wrote its whole range, with "never written", or as
// mixed when its parts differ. A write marks the few nodes that tile its
// range, first handing a node's single mark down to its children when it
// covers only part of the node; a query stops at every singly marked node.
// So a write costs a walk down the tree plus, like a query, such a walk per
// run of one writer that it meets, however many segments either spans.

#include <cstddef>
#include <limits>
#include <vector>

namespace oxu::codegen {

class LastWriters {
 public:
  // Forgets every write, for a tile of `segments` segments.
  void reset(std::size_t segments);

  // Appends the last writer of every written part of segments [first, end),
  // end <= segments, to `writers`; a writer may appear more than once.
  void collect(std::size_t first, std::size_t end, std::vector<std::size_t>& writers) const;

  // Appends the last writers of [first, end) to `previous` as collect does,
  // then makes `writer` the last writer of the range.
  void overwrite(std::size_t first, std::size_t end, std::size_t writer, std::vector<std::size_t>& previous);

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kMixed = kNone - 1;

  // The same from `node` down, whose range [low, high) meets [first, end).
  void collect(std::size_t node, std::size_t low, std::size_t high, std::size_t first, std::size_t end,
               std::vector<std::size_t>& writers) const;
  // `collecting` is false below a node whose single mark was already
  // collected.
  void overwrite(std::size_t node, std::size_t low, std::size_t high, std::size_t first, std::size_t end,
                 std::size_t writer, std::vector<std::size_t>& previous, bool collecting);

  std::size_t segments_ = 0;
  // Per node: the last writer of its whole range, kNone when nothing wrote
  // any of it, kMixed when its children tell. Node 1 is the root; node n has
  // children 2n and 2n + 1.
  std::vector<std::size_t> marks_;
};

}  // namespace oxu::codegen
