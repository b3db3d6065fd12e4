/*
 * Records, for each segment in [0, segments), the index of the last writer, as a segment tree with
 * lazily pushed marks. Each node's mark is a writer, kNone when unwritten, or kMixed when its
 * children differ. overwrite assigns a writer to [first, end) and appends the writers it replaces;
 * collect appends the writers present in a range. reset must precede the other calls, and root
 * node 1 spans [0, segments).
 */
#include "last_writers.hpp"

namespace oxu::codegen {

void LastWriters::reset(std::size_t segments) {
  segments_ = segments;
  // A tree that halves [0, segments) down to single segments numbers its
  // nodes below 4 * segments.
  marks_.assign(4 * segments, kNone);
}

void LastWriters::collect(std::size_t first, std::size_t end, std::vector<std::size_t>& writers) const {
  // An empty or reversed range touches no node.
  if (first < end) collect(1, 0, segments_, first, end, writers);
}

void LastWriters::overwrite(std::size_t first, std::size_t end, std::size_t writer,
                            std::vector<std::size_t>& previous) {
  if (first < end) overwrite(1, 0, segments_, first, end, writer, previous, true);
}

void LastWriters::collect(std::size_t node, std::size_t low, std::size_t high, std::size_t first, std::size_t end,
                          std::vector<std::size_t>& writers) const {
  const std::size_t mark = marks_[node];
  // A uniform node reports its mark once for its whole span, even beyond [first, end), so a writer
  // can be appended more than once from separate subtrees.
  if (mark != kMixed) {
    if (mark != kNone) writers.push_back(mark);
    return;
  }
  const std::size_t middle = low + (high - low) / 2;
  if (first < middle) collect(2 * node, low, middle, first, end, writers);
  if (middle < end) collect(2 * node + 1, middle, high, first, end, writers);
}

void LastWriters::overwrite(std::size_t node, std::size_t low, std::size_t high, std::size_t first, std::size_t end,
                            std::size_t writer, std::vector<std::size_t>& previous, bool collecting) {
  if (first <= low && high <= end) {
    // The old writers under a fully covered node are gathered before its mark is replaced.
    if (collecting) collect(node, low, high, first, end, previous);
    marks_[node] = writer;
    return;
  }
  const std::size_t mark = marks_[node];
  if (mark != kMixed) {
    // A uniform node that is only partly overwritten reports its mark here and pushes it to both
    // children. Collecting is then turned off, so the children do not report the same mark again.
    if (collecting && mark != kNone) previous.push_back(mark);
    collecting = false;
    marks_[2 * node] = mark;
    marks_[2 * node + 1] = mark;
    marks_[node] = kMixed;
  }
  const std::size_t middle = low + (high - low) / 2;
  if (first < middle) overwrite(2 * node, low, middle, first, end, writer, previous, collecting);
  if (middle < end) overwrite(2 * node + 1, middle, high, first, end, writer, previous, collecting);
}

}  // namespace oxu::codegen
