#include "same_endpoints.hpp"

#include <gtest/gtest.h>

#include "testing/test_phase.hpp"

namespace oxu::codegen {
namespace {

using testing::word32_transfer;

bool same_listed(const PendingTransfer& x, const PendingTransfer& y) {
  return !listed_endpoints_before(x, y) && !listed_endpoints_before(y, x);
}

// The two notions agree except on the order of the destinations: listed
// endpoints keep it, sorted endpoints do not. Both heuristics depend on
// their own notion, so this difference must stay.
TEST(SameEndpointsTest, ListedKeepsTheDestinationOrderSortedDoesNot) {
  const struct {
    const char* name;
    PendingTransfer x;
    PendingTransfer y;
    bool listed;
    bool sorted;
  } cases[] = {
      {"same list, other addresses", word32_transfer(0, {0}, {{1, 0x100}, {2, 0x100}}, 4),
       word32_transfer(0, {0x400}, {{1, 0x800}, {2, 0x900}}, 8), true, true},
      {"same tiles, other order", word32_transfer(0, {0}, {{1, 0}, {2, 0}}, 4),
       word32_transfer(0, {0}, {{2, 0}, {1, 0}}, 4), false, true},
      {"other source", word32_transfer(0, {0}, {{1, 0}}, 4), word32_transfer(3, {0}, {{1, 0}}, 4), false, false},
      {"one more destination", word32_transfer(0, {0}, {{1, 0}}, 4), word32_transfer(0, {0}, {{1, 0}, {2, 0}}, 4),
       false, false},
      {"paired and not", testing::paired_transfer(0, 1, {0}, {{2, 0}}, 4), word32_transfer(0, {0}, {{2, 0}}, 4),
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_listed(c.x, c.y), c.listed);
    EXPECT_EQ(sorted_endpoints_of(c.x) == sorted_endpoints_of(c.y), c.sorted);
  }
}

}  // namespace
}  // namespace oxu::codegen
