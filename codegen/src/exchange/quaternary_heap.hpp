#pragma once
// A max-heap with four children per node, for the schedulers' ready queues.
//
// Four children of a small key fill one cache line, and the tree is half as
// deep as a binary heap, which is what a queue of tens of thousands of keys
// refreshed at its head every placement needs. Keys must be totally ordered
// and distinct (the queues end every key in a transfer or group index): the
// greatest key is then unique, so what top() and pop() yield depends only on
// the set of keys held, never on the heap's layout.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace oxu::codegen {

template <typename Key>
class QuaternaryHeap {
 public:
  [[nodiscard]] bool empty() const { return keys_.empty(); }
  [[nodiscard]] std::size_t size() const { return keys_.size(); }
  [[nodiscard]] const Key& top() const { return keys_.front(); }

  void reserve(std::size_t capacity) { keys_.reserve(capacity); }

  void push(const Key& key) {
    keys_.push_back(key);
    sift_up(keys_.size() - 1, key);
  }

  Key pop() {
    const Key greatest = keys_.front();
    const Key last = keys_.back();
    keys_.pop_back();
    if (!keys_.empty()) sift_down_to_leaf(last);
    return greatest;
  }

  // Gives the top a new key and lets it sink to its place.
  void replace_top(const Key& key) { sift_down_to_leaf(key); }

  // Changes every key with `rekey` and restores the order over all of them.
  template <typename Rekey>
  void rekey_all(Rekey&& rekey) {
    for (Key& key : keys_) rekey(key);
    if (keys_.size() < 2) return;
    for (std::size_t node = (keys_.size() - 2) / kArity + 1; node-- > 0;) sift_down(node, keys_[node]);
  }

  std::vector<Key> take_all() { return std::exchange(keys_, {}); }

 private:
  static constexpr std::size_t kArity = 4;

  // The key is taken by value: it may be a slot that the sift overwrites.
  void sift_up(std::size_t node, const Key key) {
    while (node > 0) {
      const std::size_t parent = (node - 1) / kArity;
      if (!(keys_[parent] < key)) break;
      keys_[node] = keys_[parent];
      node = parent;
    }
    keys_[node] = key;
  }

  // The greatest child of `node`, or the key count when it has none.
  [[nodiscard]] std::size_t greatest_child(std::size_t node) const {
    const std::size_t count = keys_.size();
    const std::size_t first = kArity * node + 1;
    if (first >= count) return count;
    const std::size_t end = std::min(first + kArity, count);
    std::size_t greatest = first;
    for (std::size_t child = first + 1; child < end; ++child) {
      if (keys_[greatest] < keys_[child]) greatest = child;
    }
    return greatest;
  }

  void sift_down(std::size_t node, const Key key) {
    for (std::size_t child = greatest_child(node); child < keys_.size() && key < keys_[child];
         child = greatest_child(node)) {
      keys_[node] = keys_[child];
      node = child;
    }
    keys_[node] = key;
  }

  // Replaces the top by `key`, which is expected to belong near the bottom:
  // the hole at the top moves down along the greatest children to a leaf
  // without comparing `key` on the way, and `key` then rises from there.
  void sift_down_to_leaf(const Key key) {
    std::size_t node = 0;
    for (std::size_t child = greatest_child(node); child < keys_.size(); child = greatest_child(node)) {
      keys_[node] = keys_[child];
      node = child;
    }
    sift_up(node, key);
  }

  std::vector<Key> keys_;
};

}  // namespace oxu::codegen
