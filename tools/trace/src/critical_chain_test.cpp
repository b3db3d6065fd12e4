#include "critical_chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxu::trace {
namespace {

using codegen::StartMove;
using exchange::OffsetRule;

constexpr auto kSend = ExchangeActivityKind::Send;
constexpr auto kReceive = ExchangeActivityKind::Receive;

TimelineActivity activity(std::uint16_t tile, ExchangeActivityKind kind, std::uint32_t transfer, std::uint32_t start,
                          std::uint32_t end, std::uint32_t memory_end = 0) {
  return TimelineActivity{.tile = tile,
                          .transfer = transfer,
                          .kind = kind,
                          .start = start,
                          .end = end,
                          .memory_end = std::max(end, memory_end)};
}

StartMove move(StartCause cause, std::uint32_t from, std::uint32_t to, std::optional<std::size_t> by,
               std::uint16_t tile, ExchangeActivityKind kind, std::uint32_t bound_cycle,
               std::optional<OffsetRule> rule = std::nullopt, std::optional<std::uint32_t> address = std::nullopt) {
  StartMove out;
  out.cause = cause;
  out.from = from;
  out.to = to;
  out.by = by;
  out.tile = tile;
  out.kind = kind;
  out.bound_cycle = bound_cycle;
  out.rule = rule;
  out.address = address;
  return out;
}

// What a placement recorded: its request and its moves.
struct Placement {
  std::uint32_t transfer;
  std::uint32_t request;
  std::vector<StartMove> moves;
};

// A link as (transfer, start, end, gap, cause, by, row timing, waited until).
struct Link {
  std::uint32_t transfer;
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t gap;
  StartCause cause;
  std::optional<std::uint32_t> by;
  std::uint32_t row_timing;
  std::optional<std::uint32_t> waited_until;
  friend bool operator==(const Link&, const Link&) = default;
};

void PrintTo(const Link& link, std::ostream* os) {
  *os << "{transfer " << link.transfer << ", [" << link.start << ", " << link.end << "), gap " << link.gap << " "
      << codegen::start_cause_name(link.cause) << " by " << (link.by ? std::to_string(*link.by) : "none")
      << ", row timing " << link.row_timing << ", waited until "
      << (link.waited_until ? std::to_string(*link.waited_until) : "none") << "}";
}

struct ChainCase {
  std::string name;
  std::vector<TimelineActivity> activities;
  std::uint32_t horizon;
  std::vector<Placement> placements;
  std::vector<Link> expected;  // earliest first
  ChainCycles cycles;
};

const std::vector<ChainCase>& chain_cases() {
  static const std::vector<ChainCase> cases{
      {"empty phase", {}, 0, {}, {}, {}},
      // Nothing held the only transfer: its first cycles wait from cycle 0.
      {"one transfer",
       {activity(0, kSend, 0, 5, 20), activity(1, kReceive, 0, 10, 30)},
       30,
       {{0, 0, {}}},
       {{0, 5, 30, 5, StartCause::Start, std::nullopt, 0, std::nullopt}},
       {.busy = 25, .start = 5}},
      // Transfer 1's receive on tile 1 waits for transfer 0's, but its send
      // starts earlier still: transfer 0's cycles end where transfer 1's begin,
      // before transfer 1's wait ends.
      {"receiver busy, overlapping",
       {activity(0, kSend, 0, 5, 20), activity(1, kReceive, 0, 10, 30), activity(2, kSend, 1, 25, 35),
        activity(1, kReceive, 1, 30, 40)},
       40,
       {{0, 0, {}},
        {1, 0, {move(StartCause::TileBusy, 0, 25, 0, 1, kReceive, 30, OffsetRule::ReceiveStream)}}},
       {{0, 5, 25, 5, StartCause::Start, std::nullopt, 0, std::nullopt}, {1, 25, 40, 0, StartCause::TileBusy, 0, 0, 30}},
       {.busy = 35, .start = 5}},
      // The send waits for the sender row, then row timing moves it 3 more.
      {"sender busy, then row timing",
       {activity(0, kSend, 0, 5, 20), activity(1, kReceive, 0, 10, 25), activity(0, kSend, 1, 23, 30),
        activity(2, kReceive, 1, 27, 35)},
       35,
       {{0, 0, {}},
        {1, 0,
         {move(StartCause::TileBusy, 0, 15, 0, 0, kSend, 20, OffsetRule::SenderRow),
          move(StartCause::RowTiming, 15, 18, std::nullopt, 2, kReceive, 30, OffsetRule::ReceiveControlClash)}}},
       {{0, 5, 20, 5, StartCause::Start, std::nullopt, 0, std::nullopt}, {1, 23, 35, 3, StartCause::TileBusy, 0, 3, 20}},
       {.busy = 27, .row_timing = 3, .start = 5}},
      // A read of received bytes waits for the writer's completion; the gap is
      // the reader's own pipeline cycles before its send.
      {"dependency",
       {activity(0, kSend, 0, 2, 12), activity(1, kReceive, 0, 6, 16), activity(1, kSend, 1, 20, 30),
        activity(2, kReceive, 1, 24, 34)},
       34,
       {{0, 0, {}}, {1, 16, {move(StartCause::Dependency, 0, 16, 0, 1, kSend, 16, std::nullopt, 0x1000)}}},
       {{0, 2, 16, 2, StartCause::Start, std::nullopt, 0, std::nullopt}, {1, 20, 34, 4, StartCause::Dependency, 0, 0, 16}},
       {.busy = 28, .dependency = 4, .start = 2}},
      // The read window may only open when the write window on its element closed.
      {"memory window",
       {activity(0, kSend, 0, 2, 12), activity(1, kReceive, 0, 6, 16, 19), activity(1, kSend, 1, 21, 30),
        activity(2, kReceive, 1, 24, 34)},
       34,
       {{0, 0, {}}, {1, 0, {move(StartCause::MemoryWindow, 0, 21, 0, 1, kSend, 19, std::nullopt, 0x1000)}}},
       {{0, 2, 19, 2, StartCause::Start, std::nullopt, 0, std::nullopt}, {1, 21, 34, 2, StartCause::MemoryWindow, 0, 0, 19}},
       {.busy = 30, .memory_window = 2, .start = 2}},
      // Row timing alone placed the first transfer: its gap from cycle 0 is
      // partly the rule's, partly the pipeline's.
      {"row timing from the start",
       {activity(0, kSend, 0, 9, 20), activity(1, kReceive, 0, 14, 30)},
       30,
       {{0, 0, {move(StartCause::RowTiming, 0, 2, std::nullopt, 0, kSend, 5, OffsetRule::InstructionAlignment)}}},
       {{0, 9, 30, 9, StartCause::Start, std::nullopt, 2, std::nullopt}},
       {.busy = 21, .row_timing = 2, .start = 7}},
      // Of two activities ending last, the one on the smaller tile ends the chain.
      {"the last link ends on the smaller tile",
       {activity(3, kReceive, 0, 4, 20), activity(2, kReceive, 1, 6, 20), activity(0, kSend, 0, 0, 16),
        activity(1, kSend, 1, 2, 18)},
       20,
       {{0, 0, {}}, {1, 0, {move(StartCause::TileBusy, 0, 2, 0, 1, kSend, 2, OffsetRule::SenderHeld)}}},
       {{0, 0, 2, 0, StartCause::Start, std::nullopt, 0, std::nullopt}, {1, 2, 20, 0, StartCause::TileBusy, 0, 0, 2}},
       {.busy = 20}},
      // Transfers 0 and 1 send from tiles 0 and 1 over the same cycles, so
      // their rows end together; transfer 2 waited for tile 1's row, and the
      // chain follows the transfer its placement named, not the other.
      {"two rows end on one cycle",
       {activity(0, kSend, 0, 2, 12), activity(2, kReceive, 0, 6, 16), activity(1, kSend, 1, 2, 12),
        activity(3, kReceive, 1, 6, 16), activity(1, kSend, 2, 12, 22), activity(4, kReceive, 2, 16, 26)},
       26,
       {{0, 0, {}}, {1, 0, {}}, {2, 0, {move(StartCause::TileBusy, 0, 10, 1, 1, kSend, 12, OffsetRule::SenderRow)}}},
       {{1, 2, 12, 2, StartCause::Start, std::nullopt, 0, std::nullopt}, {2, 12, 26, 0, StartCause::TileBusy, 1, 0, 12}},
       {.busy = 24, .start = 2}},
      // A wait whose transfer is unknown cannot be followed: the gap runs to
      // cycle 0 under the wait's cause, so that the cycles still add up.
      {"a wait without its transfer ends the chain",
       {activity(0, kSend, 0, 8, 20), activity(1, kReceive, 0, 12, 24)},
       24,
       {{0, 0, {move(StartCause::TileBusy, 0, 6, std::nullopt, 0, kSend, 8, OffsetRule::SenderRow)}}},
       {{0, 8, 24, 8, StartCause::TileBusy, std::nullopt, 0, std::nullopt}},
       {.busy = 16, .tile_busy = 8}},
  };
  return cases;
}

std::vector<Link> links_of(const CriticalChain& chain) {
  std::vector<Link> links;
  for (const ChainLink& link : chain.links) {
    links.push_back(
        {link.transfer, link.start, link.end, link.gap, link.cause, link.by, link.row_timing, link.waited_until});
  }
  return links;
}

TEST(CriticalChain, FollowsWhatEachPlacementWaitedFor) {
  for (const ChainCase& c : chain_cases()) {
    SCOPED_TRACE(c.name);
    codegen::PlacementLog log(c.placements.size());
    for (const Placement& placement : c.placements) {
      codegen::PlacementWhy& why = log.start_record(placement.transfer, placement.request);
      why.moves = placement.moves;
      why.placed = true;
    }
    const CriticalChain chain = critical_chain(c.activities, c.horizon, log);
    EXPECT_EQ(links_of(chain), c.expected);
    EXPECT_EQ(chain.cycles, c.cycles);
    EXPECT_EQ(chain.cycles.total(), c.horizon);
  }
}

// The activity whose memory window ends last sets the horizon: the smaller
// tile among equals, whichever link's tile waited.
TEST(CriticalChain, NamesTheActivityThatSetsTheHorizon) {
  codegen::PlacementLog log(2);
  const std::vector<TimelineActivity> activities{activity(3, kReceive, 0, 4, 20), activity(2, kReceive, 1, 6, 18, 20),
                                                 activity(0, kSend, 0, 0, 16), activity(1, kSend, 1, 2, 18)};
  EXPECT_EQ(critical_chain(activities, 20, log).horizon_activity, std::optional<std::size_t>(1));
  EXPECT_EQ(critical_chain({}, 0, log).horizon_activity, std::nullopt);
}

}  // namespace
}  // namespace oxu::trace
