#pragma once
// LiveReads: the parts of one tile's reads that no later write has covered.
//
// A write depends on every transfer that read any of its bytes since those
// bytes were last written. Each read therefore leaves a live fragment, its
// range minus everything written since; a write reports the reader of each
// fragment it overlaps and cuts its own range out of them.
//
// Memory is addressed by segment index (the tile's access boundaries,
// compressed). Fragments sit in a segment tree over the segments, each at the
// few nodes whose ranges tile it exactly. Every fragment stored at a node
// covers the node's whole range, so a write that meets a node meets all its
// fragments: it takes them and empties the node without looking at single
// segments, and per-node counts of the entries below let it skip empty
// subtrees. A cut fragment is retired rather than searched for at its other
// nodes; those entries are dropped when a later write reaches them.
//
// Cost: a write splits a fragment in two only when the fragment reaches past
// both ends of the write, and then reports it; so the fragments never
// outnumber the reads plus the reports, each takes at most two entries per
// tree level, and no cost grows with the segments an access spans.

#include <cstddef>
#include <limits>
#include <vector>

namespace oxu::codegen {

class LiveReads {
 public:
  // Forgets every read, for a tile of `segments` segments.
  void reset(std::size_t segments);

  // Records that `reader` read segments [first, end), first < end <= segments.
  void add(std::size_t first, std::size_t end, std::size_t reader);

  // Cuts segments [first, end), first < end <= segments, out of every live
  // read and appends the reader of each read it cut to `readers`; a reader
  // may appear more than once.
  void overwrite(std::size_t first, std::size_t end, std::vector<std::size_t>& readers);

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  struct Fragment {
    std::size_t reader = 0;
    std::size_t first = 0;
    std::size_t end = 0;
    bool live = true;
  };
  // One fragment stored at one node, in that node's singly linked list.
  struct Entry {
    std::size_t fragment = 0;
    std::size_t next = kNone;
  };
  struct Node {
    std::size_t head = kNone;  // the node's entries
    std::size_t count = 0;     // entries at the node and below, retired ones included
  };

  // The recursions below start at `node`, whose range [low, high) meets
  // [first, end).
  //
  // Stores `fragment` at the nodes that tile [first, end); returns the
  // entries added.
  std::size_t insert(std::size_t node, std::size_t low, std::size_t high, std::size_t fragment, std::size_t first,
                     std::size_t end);
  // Empties every node that meets [first, end), retiring its live fragments
  // into cut_; returns the entries removed.
  std::size_t sweep(std::size_t node, std::size_t low, std::size_t high, std::size_t first, std::size_t end);

  std::size_t segments_ = 0;
  std::vector<Node> nodes_;  // node 1 is the root; node n has children 2n and 2n + 1
  std::vector<Entry> entries_;
  std::vector<Fragment> fragments_;
  std::vector<std::size_t> cut_;  // fragments retired by the current write
};

}  // namespace oxu::codegen
