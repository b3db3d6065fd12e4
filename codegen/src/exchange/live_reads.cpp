/*
 * Implements LiveReads. add stores a read as a live fragment at the tree nodes that tile its
 * range. overwrite sweeps every node its range meets, retiring the live fragments found there,
 * then re-adds the parts of each that lie outside the write.
 */
#include "live_reads.hpp"

namespace oxu::codegen {

void LiveReads::reset(std::size_t segments) {
  segments_ = segments;
  // A tree that halves [0, segments) down to single segments numbers its
  // nodes below 4 * segments.
  nodes_.assign(4 * segments, Node{});
  entries_.clear();
  fragments_.clear();
}

void LiveReads::add(std::size_t first, std::size_t end, std::size_t reader) {
  fragments_.push_back(Fragment{reader, first, end, true});
  insert(1, 0, segments_, fragments_.size() - 1, first, end);
}

void LiveReads::overwrite(std::size_t first, std::size_t end, std::vector<std::size_t>& readers) {
  cut_.clear();
  sweep(1, 0, segments_, first, end);
  // Example: a read [0, 10) cut by a write [4, 6) reports its reader once and comes back as two
  // new fragments, [0, 4) and [6, 10).
  for (const std::size_t index : cut_) {
    // A copy: adding the remains may move the fragments.
    const Fragment cut = fragments_[index];
    readers.push_back(cut.reader);
    if (cut.first < first) add(cut.first, first, cut.reader);
    if (end < cut.end) add(end, cut.end, cut.reader);
  }
}

std::size_t LiveReads::insert(std::size_t node, std::size_t low, std::size_t high, std::size_t fragment,
                              std::size_t first, std::size_t end) {
  std::size_t added = 0;
  // A node wholly inside the range takes the entry at the head of its list; otherwise only the
  // halves that meet the range are visited, and counts grow along the path by the entries added
  // below.
  if (first <= low && high <= end) {
    entries_.push_back(Entry{fragment, nodes_[node].head});
    nodes_[node].head = entries_.size() - 1;
    added = 1;
  } else {
    const std::size_t middle = low + (high - low) / 2;
    if (first < middle) added += insert(2 * node, low, middle, fragment, first, end);
    if (middle < end) added += insert(2 * node + 1, middle, high, fragment, first, end);
  }
  nodes_[node].count += added;
  return added;
}

std::size_t LiveReads::sweep(std::size_t node, std::size_t low, std::size_t high, std::size_t first, std::size_t end) {
  // A zero count means no entries, retired or live, at this node or below, so the whole subtree is
  // skipped.
  if (nodes_[node].count == 0) return 0;
  std::size_t removed = 0;
  for (std::size_t entry = nodes_[node].head; entry != kNone; entry = entries_[entry].next) {
    ++removed;
    Fragment& fragment = fragments_[entries_[entry].fragment];
    // A fragment stored at several nodes is retired at the first one reached, so it enters cut_
    // once per write.
    if (fragment.live) {
      fragment.live = false;
      cut_.push_back(entries_[entry].fragment);
    }
  }
  nodes_[node].head = kNone;
  if (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (first < middle) removed += sweep(2 * node, low, middle, first, end);
    if (middle < end) removed += sweep(2 * node + 1, middle, high, first, end);
  }
  nodes_[node].count -= removed;
  return removed;
}

}  // namespace oxu::codegen
