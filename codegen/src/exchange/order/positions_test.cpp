/*
 * Checks that a repeat keeps its first place, that out-of-range indices are skipped, and that an
 * empty order leaves every transfer unplaced.
 */
#include "oxu/codegen/order/positions.hpp"

#include <gtest/gtest.h>

namespace oxu::codegen::order {
namespace {

using Order = std::vector<std::size_t>;

TEST(PositionsTest, PositionsOfAnOrder) {
  EXPECT_EQ(positions_in(Order{2, 0, 7, 0}, 4), (std::vector<std::size_t>{1, kNoPosition, 0, kNoPosition}));
  EXPECT_EQ(positions_in(Order{}, 2), (std::vector<std::size_t>{kNoPosition, kNoPosition}));
}

}  // namespace
}  // namespace oxu::codegen::order
