/*
 * Tests the saturating add, subtract and multiply helpers: compile-time checks on the 32-bit
 * forms, then a table of 64-bit cases below, at and past the limits, each traced by its operands
 * on failure.
 */
#include "oxu/exchange/checked.hpp"

#include <gtest/gtest.h>

namespace oxu::exchange {
namespace {

// The clamps at their edges: exact below the limit, the limit (or 0) beyond.
TEST(CheckedTest, SaturatingArithmeticClampsAtTheEdges) {
  static_assert(saturating_add(kU32Max - 1, 1) == kU32Max && saturating_add(kU32Max, 1) == kU32Max);
  static_assert(saturating_sub(3, 4) == 0 && saturating_mul(0x10000, 0x10000) == kU32Max);

  struct Case {
    std::uint64_t a, b, sum, difference, product;
  };
  // Row five: 2^32 times 2^32 is 2^64, one past kU64Max, so the product clamps while the sum 2^33
  // stays exact; row six clamps 0 minus kU64Max to 0.
  const Case cases[] = {
      {2, 3, 5, 0, 6},
      {kU64Max - 1, 1, kU64Max, kU64Max - 2, kU64Max - 1},
      {kU64Max, 1, kU64Max, kU64Max - 1, kU64Max},
      {kU64Max, kU64Max, kU64Max, 0, kU64Max},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, std::uint64_t{1} << 33, 0, kU64Max},
      {0, kU64Max, kU64Max, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(saturating_add_u64(c.a, c.b), c.sum);
    EXPECT_EQ(saturating_sub_u64(c.a, c.b), c.difference);
    EXPECT_EQ(saturating_mul_u64(c.a, c.b), c.product);
  }
}

}  // namespace
}  // namespace oxu::exchange
