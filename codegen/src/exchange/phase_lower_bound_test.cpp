#include "oxu/codegen/phase_lower_bound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "oxu/codegen/order_placement.hpp"
#include "oxu/codegen/pending_transfer.hpp"
#include "oxu/codegen/phase_dependencies.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "testing/test_phase.hpp"

namespace oxu::codegen {
namespace {

PendingTransfer word32(std::uint16_t source, std::uint32_t address, testing::Destinations destinations,
                       std::uint32_t words) {
  return testing::word32_transfer(source, {address}, std::move(destinations), words);
}

// The relative timings behind the worked numbers below, on the first tiles
// of the M72 table (logical 0, 1, 2 are physical 0, 2, 64; 0 and 1 sit in
// row 0, 2 in row 1). With l the sender-to-receiver latency (0 -> 1: -28,
// 0 -> 2 and 1 -> 2: -31, 2 -> 1: -26):
// - point-to-point (the destination's only receive, at its incoming base):
//   the send runs from 112 - l for `words` cycles, and its row returns
//   there; the receiver selects the stream at 113 and sets the pointer at
//   2 * row + 165;
// - multicast to one receiver: the send starts at max(0, -l); the receiver
//   selects the stream at max(0, l) + 1 and sets the pointer 2 * row + 52
//   later;
// - either way the payload runs `words` cycles from the pointer, and the
//   receiver's row ends 5 cycles after it (for the sizes used here).
//
TEST(EndpointLowerBoundTest, CountsItemsPerTileAndSide) {
  constexpr std::uint16_t kTiles = 8;
  PendingTransfer pair = word32(3, 0, {{5, 0}, {6, 0}}, 128);
  pair.width = ExchangeItemWidth::Paired64;
  pair.paired_tile = 7;
  const auto sends = [](std::uint16_t tile) { return BoundSetter{.resource = BoundResource::Sends, .tile = tile}; };
  const auto receives = [](std::uint16_t tile) {
    return BoundSetter{.resource = BoundResource::Receives, .tile = tile};
  };
  struct Case {
    const char* name;
    std::vector<PendingTransfer> transfers;
    EndpointLowerBound bound;
  };
  const Case cases[] = {
      // 64 items each: sent by tile 3 and its partner 7, received by 5 and 6.
      {"a Paired64 transfer: the first tile among equals", {pair}, {64, sends(3)}},
      // Tile 5 receives 64 + 10 items; tile 3 sends 64 + 20.
      {"more sent than received",
       {pair, word32(0, 0, {{5, 0x100}}, 10), word32(3, 0x100, {{4, 0}}, 20)},
       {84, sends(3)}},
      {"two senders, one receiver", {word32(0, 0, {{5, 0}}, 10), word32(1, 0, {{5, 0x100}}, 10)}, {20, receives(5)}},
      {"the lower tile among equals, whatever its side", {word32(2, 0, {{1, 0}}, 10)}, {10, receives(1)}},
      {"nothing", {}, {0, sends(0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(endpoint_lower_bound(c.transfers, kTiles), c.bound) << c.name;
}

// The tile bound's resources hold every item that the endpoint bound counts
// (and more cycles around them), so the endpoint bound never wins alone.
struct Fixture {
  const char* name;
  std::uint16_t tiles;
  std::vector<PendingTransfer> transfers;
  std::uint32_t endpoint_cycles;
  std::uint32_t tile_cycles;
  std::uint32_t chain_cycles;
  LowerBoundKind kind;  // of the largest
  BoundSetter setter;   // of the largest
};

BoundSetter chain_from(std::uint32_t transfer, std::uint16_t tile) {
  return BoundSetter{.resource = BoundResource::Dependencies, .tile = tile, .transfer = transfer};
}
BoundSetter resource_of(BoundResource resource, std::uint16_t tile, std::optional<std::uint32_t> address = {}) {
  return BoundSetter{.resource = resource, .tile = tile, .address = address};
}

TEST(PhaseLowerBoundTest, WorkedFixtures) {
  const Fixture fixtures[] = {
      // A lone point-to-point transfer of 10 words from tile 0 to tile 1:
      // sends 140..150, pointer 165, payload ends 175, the receiver's row
      // ends at 180. Nothing can start it before offset 0, so the phase
      // lasts exactly 180: the tile and chain bounds both find it.
      // Among equal bounds, the chain names the reason.
      {"a lone transfer", 4, {word32(0, 0x0, {{1, 0x80000}}, 10)}, 10, 180, 180, LowerBoundKind::Chain,
       chain_from(0, 0)},
      // Tile wins on the sender. Tile 0 sends 10 words to 1 (sends 140..150,
      // finish 180) and 10 words to 2 (sends 143..153, pointer 167, finish
      // 182). Its sender runs one at a time: from 140, both sends (20
      // cycles), and the second to end still needs 182 - 153 = 29 cycles at
      // least: 140 + 20 + 29 = 189. Each alone lasts 180 or 182, the most
      // items on a tile are 20.
      {"one sender, two sends",
       4,
       {word32(0, 0x0, {{1, 0x80000}}, 10), word32(0, 0x100, {{2, 0x80000}}, 10)},
       20, 189, 182, LowerBoundKind::Tile, resource_of(BoundResource::Sender, 0)},
      // Tile wins on the receiver. Tiles 0 and 2 each send 10 words to tile
      // 1, which receives twice, so both are multicasts: the stream is
      // selected at 1 and runs 10 cycles, the row ends at 68 (pointer 53,
      // + 15). One stream at a time from 1: 1 + 20 + (68 - 11) = 78. The
      // pointer gives as much (53 + 20 + 5); the stream comes first.
      {"one receiver, two streams",
       4,
       {word32(0, 0x0, {{1, 0x80000}}, 10), word32(2, 0x0, {{1, 0x80100}}, 10)},
       20, 78, 68, LowerBoundKind::Tile, resource_of(BoundResource::ReceiveStream, 1)},
      // Tile wins on a memory element. Tile 1 sends 100 words from 0x0
      // (sends 143..243, its receiver's row ends at 272) and receives 100
      // words at 0x1000 from tile 0 (payload 165..265, row ends at 270):
      // different bytes, so no dependency, but one 16 KiB element, so the
      // send and the payload never overlap. From 143, 200 cycles of either,
      // and at least 5 after the last: 348. The sender alone gives 272, the
      // receiver 270.
      {"a read and a write of one element",
       4,
       {word32(0, 0x0, {{1, 0x1000}}, 100), word32(1, 0x0, {{2, 0x80000}}, 100)},
       100, 348, 272, LowerBoundKind::Tile, resource_of(BoundResource::MemoryElement, 1, 0x0)},
      // Tile wins on a held sender. Tile 0 sends 64 Paired64 items to the
      // pair 2, 3 (latencies -31 and -30): its row sends 31..95 and returns
      // there, the receivers set their pointers at 56 and end at 125; the
      // send holds tile 1's sender from the offset to 95. Tile 1 multicasts
      // 10 words to tiles 0 and 4 (latencies -29 and -33): sends 33..43, its
      // receivers end at 72. On tile 1's sender, the hold and the send run
      // one at a time from 0: 95 + 10 cycles, and the send still needs
      // 72 - 43 = 29 after it: 134. (Placing the multicast first costs more:
      // the hold waits for it, and the phase lasts 43 + 125 = 168.) Tile 1
      // sends 10 items and is held for 64: the endpoint bound is 74.
      {"a Paired64 hold and a send on one tile",
       6,
       {testing::paired_transfer(0, 1, {0x0}, {{2, 0x80000}, {3, 0x80000}}, 128),
        word32(1, 0x0, {{0, 0x80000}, {4, 0x80000}}, 10)},
       74, 134, 125, LowerBoundKind::Tile, resource_of(BoundResource::Sender, 1)},
      // Chain wins. Transfer 1 sends from tile 1 what transfer 0 writes
      // there, so it starts no earlier than transfer 0's payload ends, at
      // 175; from there it needs 182 cycles (sends 143..153, the receiver on
      // tile 2 in row 1 ends at 182): 175 + 182 = 357. The tile bound finds
      // the same chain through transfer 1's send on tile 1 (from 175 + 143,
      // 10 cycles, then 29 more); without it, each tile sees one or two
      // short transfers far apart, at most 182 cycles.
      // The chain starts at transfer 0, on its source tile 0.
      {"a dependency", 4, {word32(0, 0x0, {{1, 0x80000}}, 10), word32(1, 0x80000, {{2, 0x80000}}, 10)}, 10, 357, 357,
       LowerBoundKind::Chain, chain_from(0, 0)},
  };
  for (const Fixture& fixture : fixtures) {
    const testing::TestPhase phase(fixture.transfers, fixture.tiles);
    const auto bound = phase_lower_bound(phase.context());
    ASSERT_TRUE(bound.has_value()) << fixture.name;
    EXPECT_EQ(bound->endpoint_cycles, fixture.endpoint_cycles) << fixture.name;
    EXPECT_EQ(bound->tile_cycles, fixture.tile_cycles) << fixture.name;
    EXPECT_EQ(bound->chain_cycles, fixture.chain_cycles) << fixture.name;
    EXPECT_EQ(bound->cycles(), std::max({fixture.endpoint_cycles, fixture.tile_cycles, fixture.chain_cycles}))
        << fixture.name;
    EXPECT_EQ(bound->kind(), fixture.kind) << fixture.name;
    EXPECT_EQ(bound->setter(), fixture.setter) << fixture.name;
    EXPECT_EQ(bound->endpoint, endpoint_lower_bound(phase.pending, fixture.tiles).setter) << fixture.name;
  }
}

TEST(PhaseLowerBoundTest, EmptyPhase) {
  const testing::TestPhase phase({}, 4);
  EXPECT_EQ(phase_lower_bound(phase.context()), (PhaseLowerBound{0, 0, 0}));
}

// A Paired64 sender whose partner lies outside the phase has no route; every
// placement fails on it the same way.
TEST(PhaseLowerBoundTest, FailsWhereTheRouteFails) {
  const testing::TestPhase phase(
      {word32(0, 0x0, {{1, 0x80000}}, 10), testing::paired_transfer(4, 5, {0x0}, {{0, 0x80100}, {1, 0x80100}}, 128)},
      5);
  const auto bound = phase_lower_bound(phase.context());
  const auto scheduled = optimize_pending_schedule(phase.context());
  ASSERT_FALSE(scheduled.has_value());
  EXPECT_EQ(bound, std::unexpected(scheduled.error()));
  EXPECT_EQ(bound, std::unexpected(ExchangeLoweringError(exchange::ExchangeError::tile(4))));
}

// Random phases of a few tiles whose transfers share memory elements and
// bytes (so that dependencies, element clashes, loopbacks, Repeat reads and
// Paired64 holds all occur), drawn as snapshot phases and validated as the
// bench validates them.
class RandomPhases {
 public:
  explicit RandomPhases(std::uint32_t seed) : random_(seed) {}

  // A valid phase of `transfers` transfers on `tiles` (even) tiles.
  ExchangeScheduleProblem draw(std::uint16_t tiles, std::size_t transfers) {
    for (;;) {
      ExchangeScheduleProblem problem;
      for (std::size_t t = 0; t < transfers; ++t) problem.transfers.push_back(transfer(tiles));
      if (check_problem_transfers(problem, tiles)) return problem;
    }
  }

 private:
  template <typename T>
  T pick(std::initializer_list<T> values) {
    return *(values.begin() + static_cast<std::ptrdiff_t>(random_() % values.size()));
  }
  bool chance(std::uint32_t percent) { return random_() % 100 < percent; }

  ExchangeScheduleTransfer transfer(std::uint16_t tiles) {
    ExchangeScheduleTransfer transfer;
    transfer.source = static_cast<std::uint16_t>(random_() % tiles);
    transfer.source_addresses.push_back(pick<std::uint32_t>({0x0, 0x80, 0x100, 0x4000, 0x80000}));
    if (chance(10)) transfer.source_addresses.push_back(pick<std::uint32_t>({0x800, 0x4100, 0x80100}));
    std::vector<std::uint16_t> candidates;
    if (chance(15)) {
      transfer.width = ExchangeItemWidth::Paired64;
      transfer.words = pick<std::uint32_t>({128, 130, 200, 256});
      // Receiving pairs other than the sender's own.
      for (std::uint16_t pair = 0; pair < tiles; pair += 2) {
        if (pair != (transfer.source & ~1U)) candidates.push_back(pair);
      }
      std::shuffle(candidates.begin(), candidates.end(), random_);
      const std::size_t pairs = 1 + random_() % std::min<std::size_t>(2, candidates.size());
      for (std::size_t p = 0; p < pairs; ++p) {
        const std::uint32_t address = pick<std::uint32_t>({0x0, 0x1000, 0x4000, 0x80000, 0x80100});
        transfer.destinations.push_back({candidates[p], address});
        transfer.destinations.push_back({static_cast<std::uint16_t>(candidates[p] + 1), address});
      }
      return transfer;
    }
    transfer.words = pick<std::uint32_t>({1, 2, 5, 13, 40, 51, 52, 53, 64, 65, 100, 200});
    for (std::uint16_t tile = 0; tile < tiles; ++tile) {
      if (tile != transfer.source) candidates.push_back(tile);
    }
    std::shuffle(candidates.begin(), candidates.end(), random_);
    const std::size_t count = 1 + random_() % 3;
    for (std::size_t d = 0; d < count; ++d) {
      transfer.destinations.push_back(
          {candidates[d], pick<std::uint32_t>({0x0, 0x100, 0x1000, 0x4000, 0x80000, 0x80100})});
    }
    // A loopback copy into memory the payload does not occupy.
    if (chance(8)) transfer.destinations.push_back({transfer.source, 0x88000});
    return transfer;
  }

  std::mt19937 random_;
};

std::vector<PendingTransfer> pending_of(const ExchangeScheduleProblem& problem, std::uint16_t tiles) {
  auto pending = pending_from_problem(problem, tiles);
  EXPECT_TRUE(pending.has_value());
  return pending ? std::move(*pending) : std::vector<PendingTransfer>{};
}

// An order that lists each transfer after its predecessors, each time taking
// a random transfer among those whose predecessors are all listed.
std::vector<std::size_t> random_dependency_order(const PhaseDependencies& dependencies, std::mt19937& random) {
  const std::size_t n = dependencies.transfers();
  std::vector<std::size_t> waiting(n, 0);
  std::vector<std::size_t> ready;
  for (std::size_t t = 0; t < n; ++t) {
    waiting[t] = dependencies.predecessors(t).size();
    if (waiting[t] == 0) ready.push_back(t);
  }
  std::vector<std::size_t> order;
  while (!ready.empty()) {
    const std::size_t at = random() % ready.size();
    const std::size_t t = ready[at];
    ready.erase(ready.begin() + static_cast<std::ptrdiff_t>(at));
    order.push_back(t);
    for (const std::size_t u : dependencies.successors(t)) {
      if (--waiting[u] == 0) ready.push_back(u);
    }
  }
  return order;
}

// Every order that lists each transfer after its predecessors.
void each_dependency_order(const PhaseDependencies& dependencies, std::vector<std::size_t>& order,
                           std::vector<std::size_t>& waiting, const std::function<void()>& visit) {
  const std::size_t n = dependencies.transfers();
  if (order.size() == n) {
    visit();
    return;
  }
  for (std::size_t t = 0; t < n; ++t) {
    if (waiting[t] != 0 || std::find(order.begin(), order.end(), t) != order.end()) continue;
    order.push_back(t);
    for (const std::size_t u : dependencies.successors(t)) --waiting[u];
    each_dependency_order(dependencies, order, waiting, visit);
    for (const std::size_t u : dependencies.successors(t)) ++waiting[u];
    order.pop_back();
  }
}

// No schedule the scheduler makes, and none placed in any order that
// respects the dependencies, is shorter than the bound. A phase the bound
// cannot time is one that no placement can schedule.
TEST(PhaseLowerBoundTest, NeverAboveTheHorizonOfAScheduleOfRandomPhases) {
  RandomPhases phases(20240611);
  std::mt19937 random(5);
  for (int round = 0; round < 1500; ++round) {
    const std::uint16_t tiles = round % 3 == 0 ? 4 : (round % 3 == 1 ? 8 : 16);
    const ExchangeScheduleProblem problem = phases.draw(tiles, 1 + round % 12);
    const testing::TestPhase phase(pending_of(problem, tiles), tiles);
    const auto bound = phase_lower_bound(phase.context());
    const auto scheduled = schedule_exchange_problem(tiles, problem);
    if (!bound) {
      EXPECT_FALSE(scheduled.has_value()) << "round " << round << ": " << bound.error().message();
      continue;
    }
    if (scheduled) {
      ASSERT_LE(bound->cycles(), scheduled->horizon_cycles) << "round " << round;
      ASSERT_EQ(bound->endpoint_cycles, scheduled->endpoint_lower_bound_cycles) << "round " << round;
    }
    const PhaseDependencies dependencies = PhaseDependencies::of(phase.pending, tiles);
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::vector<std::size_t> order = random_dependency_order(dependencies, random);
      const auto placed = materialize_schedule_order(phase.context(), order, AlignmentValidation::Deferred);
      if (placed) {
        ASSERT_LE(bound->cycles(), placed->horizon) << "round " << round << " attempt " << attempt;
      }
    }
  }
}

// The tile bound counts every send, hold and receive stream of a tile on
// its resource, each at least its items long, so it is never below the
// endpoint bound, which counts only the items. Falling below would mean the
// tile bound missed work that (S) or (R) says runs one at a time.
TEST(PhaseLowerBoundTest, EndpointBoundNeverAboveTileBound) {
  RandomPhases phases(31);
  int timed = 0;
  for (int round = 0; round < 2000; ++round) {
    const auto tiles = static_cast<std::uint16_t>(4 << (round % 3));
    const ExchangeScheduleProblem problem = phases.draw(tiles, 1 + round % 16);
    const testing::TestPhase phase(pending_of(problem, tiles), tiles);
    const auto bound = phase_lower_bound(phase.context());
    if (!bound) continue;
    ++timed;
    ASSERT_LE(bound->endpoint_cycles, bound->tile_cycles) << "round " << round;
  }
  // Nearly every drawn phase can be timed: the property is not vacuous.
  EXPECT_GT(timed, 1900);
}

// On phases small enough to place in every order, the bound is at most the
// shortest horizon of all.
TEST(PhaseLowerBoundTest, NeverAboveTheShortestHorizonOfAnyOrderOfTinyPhases) {
  RandomPhases phases(77);
  for (int round = 0; round < 120; ++round) {
    const std::uint16_t tiles = round % 2 == 0 ? 4 : 6;
    const std::size_t transfers = round % 20 == 19 ? 8 : 1 + round % 7;
    const ExchangeScheduleProblem problem = phases.draw(tiles, transfers);
    const testing::TestPhase phase(pending_of(problem, tiles), tiles);
    const auto bound = phase_lower_bound(phase.context());
    if (!bound) continue;
    const PhaseDependencies dependencies = PhaseDependencies::of(phase.pending, tiles);
    std::optional<std::uint32_t> shortest;
    std::vector<std::size_t> order;
    std::vector<std::size_t> waiting(transfers, 0);
    for (std::size_t t = 0; t < transfers; ++t) waiting[t] = dependencies.predecessors(t).size();
    each_dependency_order(dependencies, order, waiting, [&] {
      const auto placed = materialize_schedule_order(phase.context(), order, AlignmentValidation::Deferred);
      if (placed) shortest = std::min(shortest.value_or(placed->horizon), placed->horizon);
    });
    if (shortest) {
      ASSERT_LE(bound->cycles(), *shortest) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace oxu::codegen
