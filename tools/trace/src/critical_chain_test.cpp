#include "critical_chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxu::trace {
namespace {

constexpr auto kSend = ExchangeActivityKind::Send;
constexpr auto kReceive = ExchangeActivityKind::Receive;
constexpr auto kPartner = ExchangeActivityKind::PartnerBusy;

TimelineActivity activity(std::uint16_t tile, ExchangeActivityKind kind, std::uint32_t transfer, std::uint32_t start,
                          std::uint32_t end) {
  return TimelineActivity{
      .tile = tile, .transfer = transfer, .kind = kind, .start = start, .end = end, .memory_end = end};
}

// A link as (transfer, waited activity, ended activity, gap before).
struct Link {
  std::uint32_t transfer;
  std::size_t waited;
  std::size_t ended;
  std::uint32_t gap;
  friend bool operator==(const Link&, const Link&) = default;
};

void PrintTo(const Link& link, std::ostream* os) {
  *os << "{transfer " << link.transfer << ", waited " << link.waited << ", ended " << link.ended << ", gap " << link.gap
      << "}";
}

std::vector<Link> links_of(const CriticalChain& chain) {
  std::vector<Link> links;
  for (const CriticalLink& link : chain.links)
    links.push_back({link.transfer, link.waited, link.ended, link.gap_before});
  return links;
}

struct ChainCase {
  std::string name;
  std::size_t tile_count;
  std::vector<TimelineActivity> activities;
  std::vector<Link> expected;  // earliest first
  bool from_cycle_zero;
};

const std::vector<ChainCase>& chain_cases() {
  static const std::vector<ChainCase> cases{
      {"empty phase", 2, {}, {}, false},
      // Transfer 1 waits on tile 1's receiver for transfer 0, which starts at cycle 0.
      {"two-tile chain",
       3,
       {activity(0, kSend, 0, 0, 10), activity(1, kReceive, 0, 5, 15), activity(2, kSend, 1, 12, 22),
        activity(1, kReceive, 1, 15, 25)},
       {{0, 0, 1, 0}, {1, 3, 3, 0}},
       true},
      // The same with idle cycles between the two receives: still the tightest hold.
      {"gap inside the chain",
       3,
       {activity(0, kSend, 0, 0, 10), activity(1, kReceive, 0, 5, 15), activity(2, kSend, 1, 17, 27),
        activity(1, kReceive, 1, 20, 30)},
       {{0, 0, 1, 0}, {1, 3, 3, 5}},
       true},
      // A multicast to tiles 1 and 2: tile 2's receiver freed last (gap 1 against gap 4 on tile 1).
      {"multicast waits on its latest destination",
       4,
       {activity(3, kSend, 0, 2, 8), activity(1, kReceive, 0, 4, 10), activity(3, kSend, 1, 8, 12),
        activity(2, kReceive, 1, 9, 13), activity(0, kSend, 2, 10, 20), activity(1, kReceive, 2, 14, 24),
        activity(2, kReceive, 2, 14, 24)},
       {{0, 0, 0, 2}, {1, 2, 3, 0}, {2, 6, 5, 1}},
       false},
      // Tile 1 lends its sender to transfer 0 (paired): transfer 1, sent from tile 1, waits for it.
      {"paired transfer holds its partner's sender",
       3,
       {activity(0, kSend, 0, 0, 40), activity(1, kPartner, 0, 0, 42), activity(2, kReceive, 0, 6, 46),
        activity(1, kSend, 1, 42, 50), activity(0, kReceive, 1, 48, 56)},
       {{0, 0, 1, 0}, {1, 3, 4, 0}},
       true},
      // Equal gaps on two tiles: the smaller tile holds the link.
      {"ties go to the smaller tile",
       3,
       {activity(2, kSend, 0, 0, 10), activity(1, kSend, 1, 0, 10), activity(1, kSend, 2, 10, 20),
        activity(2, kPartner, 2, 10, 22)},
       {{1, 1, 1, 0}, {2, 2, 3, 0}},
       true},
      // Transfer 0's receive on tile 2 was held by transfer 1, already in the
      // chain: following it would go round for ever, so the chain ends at
      // transfer 0's own start instead.
      {"a transfer enters the chain once",
       5,
       {activity(0, kSend, 0, 20, 30), activity(4, kReceive, 0, 25, 31), activity(2, kReceive, 0, 27, 37),
        activity(1, kSend, 1, 5, 15), activity(2, kReceive, 1, 7, 17), activity(4, kReceive, 1, 33, 60)},
       {{0, 0, 1, 20}, {1, 5, 5, 2}},
       false},
  };
  return cases;
}

TEST(CriticalChain, FollowsTheTightestHoldBackToTheStart) {
  for (const ChainCase& c : chain_cases()) {
    SCOPED_TRACE(c.name);
    const CriticalChain chain = critical_chain(c.activities, c.tile_count);
    EXPECT_EQ(links_of(chain), c.expected);
    EXPECT_EQ(chain.starts_at_cycle_zero(), c.from_cycle_zero);
  }
}

}  // namespace
}  // namespace oxu::trace
