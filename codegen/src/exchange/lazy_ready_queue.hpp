#pragma once
// The greedy scheduler's lazy queue: how one placement's transfer is taken,
// and what that amounts to.
//
// The queue holds one stored key per ready transfer: its key when it was
// last computed. A transfer's current key moves as the schedule fills (its
// tiles get busier, its endpoint work shrinks, and now and then a tile's
// ready cycle moves back, which makes the key more urgent). Keys are
// distinct: each ends in the transfer's unique rank. take_fresh_head looks
// at the head: a fresh head (stored equals current) is taken; a stale one
// gets its current key and sinks to its place; and when one selection has
// met so many stale heads that refreshing them one by one costs more than
// recomputing the whole queue (ready_queue_needs_rebuild), every key is
// recomputed at once.
//
// What one selection amounts to. Write s for an entry's stored key, c for
// its current key, and e = min(s, c); let w be the entry with the greatest
// e. Then, without a rebuild:
// - w is taken;
// - the stale heads met are exactly the entries with s != c and s >= e(w),
//   each met once, and they are the entries whose stored key changes: to c.
// Proof. Heads come in order of stored keys. (1) An entry i != w with
// s > e(w) is stale with c < e(w): if it were fresh, or had s < c, then
// e(i) = s > e(w). It is met before w wins, gets c < e(w), and does not
// come up again before w. (2) If s(w) > c(w), w itself is such an entry:
// it gets c(w) = e(w), which is then above every other stored key, so it
// comes up fresh next and is taken. (3) If s(w) < c(w), every stored key
// above s(w) = e(w) has been refreshed below it, so w comes up as a stale
// head, gets c(w) above everything left, and is taken next. (4) If w is
// fresh it is taken when it comes up. No other entry comes up: its stored
// key is below e(w) (keys are distinct), or it was refreshed below it.
// With a rebuild: the predicate grows with the number of stale heads, so a
// rebuild happens exactly when the count above reaches it, and then every
// stored key becomes current and the transfer taken is the one with the
// greatest current key.
//
// lazy_ready_queue_test.cpp checks this statement against take_fresh_head.

#include <cstddef>

#include "quaternary_heap.hpp"
#include "ready_transfer.hpp"

namespace oxu::codegen {

// Takes the fresh head out of a nonempty queue. `current` gives the current
// key of the transfer a stored key stands for.
template <typename Key, typename Current>
Key take_fresh_head(QuaternaryHeap<Key>& queue, Current&& current) {
  std::size_t stale_heads = 0;
  for (;;) {
    const Key head = queue.top();
    const Key now = current(head);
    if (now == head) return queue.pop();
    ++stale_heads;
    if (ready_queue_needs_rebuild(queue.size(), stale_heads)) {
      queue.rekey_all([&](Key& key) { key = current(key); });
    } else {
      // The changed key takes the head's place in one sift.
      queue.replace_top(now);
    }
  }
}

}  // namespace oxu::codegen
