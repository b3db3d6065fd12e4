#pragma once
// PhaseDependencies: the memory dependencies of one phase as adjacency
// lists.
//
// The dependency set is a function of the pending transfers alone, so one
// scheduling call computes it once and shares it: the greedy schedule, its
// alignment retry, the order heuristics and every candidate placement read
// these lists instead of deriving the same set again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "oxu/codegen/pending_transfer.hpp"

namespace oxu::codegen {

class PhaseDependencies {
 public:
  // From memory_dependencies of the transfers.
  [[nodiscard]] static PhaseDependencies of(std::span<const PendingTransfer> pending, std::uint16_t tile_count);
  // From (earlier, later) pairs, ascending and distinct, below `transfers`.
  [[nodiscard]] static PhaseDependencies from_pairs(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                                                    std::size_t transfers);
  // `shared` when a caller computed the lists beforehand, else the lists of
  // `pending`, built into `derived`.
  [[nodiscard]] static const PhaseDependencies& shared_or_derived(const PhaseDependencies* shared,
                                                                  std::span<const PendingTransfer> pending,
                                                                  std::uint16_t tile_count,
                                                                  std::optional<PhaseDependencies>& derived) {
    return shared != nullptr ? *shared : derived.emplace(of(pending, tile_count));
  }

  [[nodiscard]] std::size_t transfers() const { return successor_begin_.size() - 1; }
  // The later transfers of the pairs with `transfer` as the earlier, ascending.
  [[nodiscard]] std::span<const std::size_t> successors(std::size_t transfer) const {
    return {successors_.data() + successor_begin_[transfer],
            successor_begin_[transfer + 1] - successor_begin_[transfer]};
  }
  // The earlier transfers of the pairs with `transfer` as the later, ascending.
  [[nodiscard]] std::span<const std::size_t> predecessors(std::size_t transfer) const {
    return {predecessors_.data() + predecessor_begin_[transfer],
            predecessor_begin_[transfer + 1] - predecessor_begin_[transfer]};
  }

 private:
  std::vector<std::size_t> successor_begin_{0};
  std::vector<std::size_t> successors_;
  std::vector<std::size_t> predecessor_begin_{0};
  std::vector<std::size_t> predecessors_;
};

}  // namespace oxu::codegen
