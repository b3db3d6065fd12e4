/*
 * Builds compressed adjacency lists of the memory dependencies between a phase's transfers. Each
 * (earlier, later) pair becomes a successor of earlier and a predecessor of later, and each
 * transfer's entries are stored contiguously from its begin offset.
 */
#include "oxu/codegen/phase_dependencies.hpp"

#include "oxu/codegen/memory_hazards.hpp"

namespace oxu::codegen {

PhaseDependencies PhaseDependencies::of(std::span<const PendingTransfer> pending, std::uint16_t tile_count) {
  return from_pairs(memory_dependency_pairs(pending, tile_count), pending.size());
}

PhaseDependencies PhaseDependencies::from_pairs(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                                                std::size_t transfers) {
  PhaseDependencies lists;
  // Counting one slot ahead lets the prefix sum below turn counts into begin offsets. For example,
  // pairs (0,2) and (1,2) over 3 transfers give successor_begin_ 0,1,2,2 and predecessor_begin_
  // 0,0,0,2. Every index in pairs must be below transfers.
  lists.successor_begin_.assign(transfers + 1, 0);
  lists.predecessor_begin_.assign(transfers + 1, 0);
  for (const auto& [earlier, later] : pairs) {
    ++lists.successor_begin_[earlier + 1];
    ++lists.predecessor_begin_[later + 1];
  }
  for (std::size_t t = 0; t < transfers; ++t) {
    lists.successor_begin_[t + 1] += lists.successor_begin_[t];
    lists.predecessor_begin_[t + 1] += lists.predecessor_begin_[t];
  }
  lists.successors_.resize(pairs.size());
  lists.predecessors_.resize(pairs.size());
  // The pairs run by earlier, then later index: filling in their order keeps
  // both kinds of list ascending.
  std::vector<std::size_t> next_successor(lists.successor_begin_.begin(), lists.successor_begin_.end() - 1);
  std::vector<std::size_t> next_predecessor(lists.predecessor_begin_.begin(), lists.predecessor_begin_.end() - 1);
  // Each pair goes to its transfer's write cursor, which then advances, so a duplicated pair is
  // stored twice.
  for (const auto& [earlier, later] : pairs) {
    lists.successors_[next_successor[earlier]++] = later;
    lists.predecessors_[next_predecessor[later]++] = earlier;
  }
  return lists;
}

}  // namespace oxu::codegen
