// SmallVector against std::vector: the same sequence of operations must
// leave the same elements, across the move from inline storage to the heap.

#include "oxu/exchange/small_vector.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "oxu/testing/split_mix.hpp"

namespace oxu::exchange {
namespace {

using Small = SmallVector<std::uint32_t, 3>;

// A vector's elements are copied only when the copy is spelled out, and two
// numbers are never taken for a range of iterators.
static_assert(!std::is_convertible_v<const std::vector<std::uint32_t>&, Small>);
static_assert(std::is_constructible_v<Small, const std::vector<std::uint32_t>&>);
static_assert(!std::is_constructible_v<Small, std::size_t, std::size_t>);
static_assert(std::is_constructible_v<Small, const std::uint32_t*, const std::uint32_t*>);

TEST(SmallVectorTest, FollowsAVectorThroughRandomOperations) {
  oxu::testing::SplitMix64 random(11);
  Small small;
  std::vector<std::uint32_t> plain;
  for (int step = 0; step < 20000; ++step) {
    switch (random.below32(7)) {
      case 0:
      case 1:
      case 2: {
        const std::uint32_t value = random.below32(1000);
        small.push_back(value);
        plain.push_back(value);
        break;
      }
      case 3:
        if (!plain.empty()) {
          small.pop_back();
          plain.pop_back();
        }
        break;
      case 4: {
        const std::size_t count = random.below32(8);
        small.resize(count, 7);
        plain.resize(count, 7);
        break;
      }
      case 5: {
        Small copy = small;  // a copy, then a move back
        small = std::move(copy);
        break;
      }
      case 6:
        if (!plain.empty()) small.push_back(small.front());  // an element of its own storage
        if (!plain.empty()) plain.push_back(plain.front());
        break;
    }
    ASSERT_EQ(small, plain) << "step " << step;
    ASSERT_EQ(small.size(), plain.size());
  }
}

TEST(SmallVectorTest, MovesLeaveTheSourceEmpty) {
  for (const std::size_t count : {2U, 3U, 4U, 40U}) {
    Small source;
    for (std::uint32_t i = 0; i < count; ++i) source.push_back(i);
    const Small copy = source;
    Small target = std::move(source);
    EXPECT_TRUE(source.empty()) << count;  // NOLINT: checking the moved-from state on purpose
    EXPECT_EQ(target, copy) << count;
    source.push_back(9);
    EXPECT_EQ(source, std::vector<std::uint32_t>{9}) << count;
  }
}

}  // namespace
}  // namespace oxu::exchange
