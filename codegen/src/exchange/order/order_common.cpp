/*
 * Shared ordering helpers. positions_in maps each transfer to its first place in an order, and the
 * dependency_graph functions turn dependency pairs or a PhaseDependencies into successor lists and
 * predecessor counts. floor_sqrt gives an exact integer square root.
 */
#include "oxu/codegen/order/order_common.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace oxu::codegen::order {

std::vector<std::size_t> positions_in(std::span<const std::size_t> order, std::size_t transfers) {
  std::vector<std::size_t> positions(transfers, kNoPosition);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t transfer = order[i];
    // Indices at or past transfers are skipped, and only the first appearance of a transfer
    // counts.
    if (transfer < transfers && positions[transfer] == kNoPosition) positions[transfer] = i;
  }
  return positions;
}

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
  // Storage for dependencies derived from pending when shared is null; it stays alive until the
  // edges are copied into the graph.
  std::optional<PhaseDependencies> derived;
  return dependency_graph_from(PhaseDependencies::shared_or_derived(shared, pending, tile_count, derived));
}

std::size_t floor_sqrt(std::size_t value) {
  auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(value)));
  // The floating-point root can be off by one either way for large values.
  while (root > 0 && root > value / root) --root;
  while ((root + 1) <= value / (root + 1)) ++root;
  return root;
}

}  // namespace oxu::codegen::order
