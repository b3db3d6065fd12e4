#pragma once
// The memory-dependency graph of a phase as the ordering heuristics walk it:
// successor lists and predecessor counts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oxu/codegen/memory_hazards.hpp"
#include "oxu/codegen/pending_transfer.hpp"
#include "oxu/codegen/phase_dependencies.hpp"

namespace oxu::codegen::order {

// Successor lists (ascending) and predecessor counts from the memory
// dependencies of the phase. A transfer is ready once its count is 0.
struct DependencyGraph {
  std::vector<std::vector<std::size_t>> successors;
  std::vector<std::size_t> predecessor_count;
};

// `shared`, when given, are the phase's dependency lists computed beforehand.
[[nodiscard]] DependencyGraph dependency_graph(std::span<const PendingTransfer> pending, std::uint16_t tile_count,
                                               const PhaseDependencies* shared = nullptr);

// The same graph from an already computed dependency set of `transfers`
// transfers; every index of the set must be below `transfers`.
[[nodiscard]] DependencyGraph dependency_graph_from(const MemoryDependencies& dependencies, std::size_t transfers);
// The same graph from the phase's dependency lists.
[[nodiscard]] DependencyGraph dependency_graph_from(const PhaseDependencies& dependencies);

}  // namespace oxu::codegen::order
