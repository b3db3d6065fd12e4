/*
 * Checks that the graph copies each transfer's successors in ascending order and counts its
 * predecessors, both from an explicit pair set and from the memory hazards of a phase.
 */
#include "oxu/codegen/order/dependency_graph.hpp"

#include <gtest/gtest.h>

#include "../testing/test_phase.hpp"

namespace oxu::codegen::order {
namespace {

using codegen::testing::indexed;
using codegen::testing::word32_transfer;

TEST(DependencyGraphTest, GraphFromADependencySet) {
  // Transfer 3 has predecessors 0, 1 and 2, so its count is 3; transfer 4 has no edges but still
  // gets an empty list and a count of 0.
  const MemoryDependencies dependencies = {{0, 3}, {0, 1}, {1, 3}, {2, 3}, {0, 2}};
  const DependencyGraph graph = dependency_graph_from(dependencies, 5);
  EXPECT_EQ(graph.successors, (std::vector<std::vector<std::size_t>>{{1, 2, 3}, {3}, {3}, {}, {}}));
  EXPECT_EQ(graph.predecessor_count, (std::vector<std::size_t>{0, 1, 1, 3, 0}));
}

TEST(DependencyGraphTest, GraphOfAPhase) {
  // 0 writes tile 1 [0x1000, 0x1040); 1 reads it back; 2 overwrites it.
  const auto pending =
      indexed({word32_transfer(0, {0x0}, {{1, 0x1000}}, 16), word32_transfer(1, {0x1000}, {{2, 0x0}}, 16),
               word32_transfer(3, {0x0}, {{1, 0x1020}}, 16)});
  const DependencyGraph graph = dependency_graph(pending, 4);
  EXPECT_EQ(graph.successors, (std::vector<std::vector<std::size_t>>{{1, 2}, {2}, {}}));
  // The edges are 0→1, 0→2 and 1→2, so the last transfer waits on two.
  EXPECT_EQ(graph.predecessor_count, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace oxu::codegen::order
