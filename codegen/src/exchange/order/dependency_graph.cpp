/*
 * Builds the DependencyGraph the ordering code works from: one successor list and one predecessor
 * count per transfer. Edges come from a set of (earlier, later) pairs, from a PhaseDependencies,
 * or from the pending transfers, where a shared PhaseDependencies is used if one is given.
 */
#include "oxu/codegen/order/dependency_graph.hpp"

#include <optional>
#include <utility>

namespace oxu::codegen::order {

DependencyGraph dependency_graph_from(const MemoryDependencies& dependencies, std::size_t transfers) {
  const std::vector<std::pair<std::size_t, std::size_t>> pairs(dependencies.begin(), dependencies.end());
  return dependency_graph_from(PhaseDependencies::from_pairs(pairs, transfers));
}

DependencyGraph dependency_graph_from(const PhaseDependencies& dependencies) {
  DependencyGraph graph;
  const std::size_t transfers = dependencies.transfers();
  graph.successors.resize(transfers);
  graph.predecessor_count.resize(transfers);
  for (std::size_t t = 0; t < transfers; ++t) {
    const auto successors = dependencies.successors(t);
    graph.successors[t].assign(successors.begin(), successors.end());
    graph.predecessor_count[t] = dependencies.predecessors(t).size();
  }
  return graph;
}

DependencyGraph dependency_graph(std::span<const PendingTransfer> pending, std::uint16_t tile_count,
                                 const PhaseDependencies* shared) {
  // Storage for dependencies built from pending when shared is null; it stays alive until
  // dependency_graph_from has copied the edges out.
  std::optional<PhaseDependencies> derived;
  return dependency_graph_from(PhaseDependencies::shared_or_derived(shared, pending, tile_count, derived));
}

}  // namespace oxu::codegen::order
