/*
 * Tests the builder that schedules transfers on the tiles of a topology: earliest_transfer_offset
 * finds where a transfer can go, transfer_timing_at predicts its cycles, append_transfer_at
 * commits it, and finish turns the tiles into per-tile programs and horizons. The fixture builds
 * an 8-tile topology and converts a point-to-point exchange into the rows the builder takes, while
 * place chains a deferred search with an append at the offset found. The cases cover the timing
 * arithmetic, conflicts with a busy sender and with incoming controls, the validation budget and
 * how copies share it, failures that must leave the builder unchanged, and a randomized check that
 * searching again from a found offset returns that offset.
 */
#include "oxu/exchange/phase_program_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "oxu/exchange/diagnostic/plan_program.hpp"
#include "oxu/testing/split_mix.hpp"

namespace oxu::exchange {
namespace {

// Valid tile ids are 0..7, so the ids 8, 9 and 12 used below are out of range.
constexpr std::uint16_t kTiles = 8;

class PhaseProgramBuilderTest : public ::testing::Test {
 protected:
  PhaseProgramBuilderTest() : topology_(*Topology::m72_prefix(kTiles)) {}

  // The rows of a point-to-point transfer in the form the builder takes.
  MulticastExchange point_rows(std::uint16_t sender, std::uint16_t receiver, std::uint32_t count) const {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a failure is recorded and the test goes on.
    const auto exchange = topology_.point_to_point(sender, receiver, count);
    EXPECT_TRUE(exchange.has_value());
    // The receiver's row is finalized against the sender tile's patch index; the sender row comes
    // unchanged from the exchange.
    const auto row = finalize_point_receiver(exchange->source_patch_index, exchange->receiver, topology_.tiles[sender]);
    EXPECT_TRUE(row.has_value());
    return MulticastExchange{{*row}, exchange->sender};
  }

  // Search (deferred, so no budget is drawn) from `start`, append at the offset found, and return
  // that offset so a test can check where the transfer landed.
  std::uint32_t place(PhaseProgramBuilder& builder, std::uint16_t sender, std::uint16_t receiver, std::uint32_t count,
                      std::uint32_t start) const {
    const MulticastExchange rows = point_rows(sender, receiver, count);
    const std::uint16_t receivers[] = {receiver};
    const auto offset = builder.earliest_transfer_offset(sender, {}, receivers, TransferRows(rows), count, start, OffsetSearch::Deferred);
    EXPECT_TRUE(offset.has_value());
    EXPECT_TRUE(builder.append_transfer_at(sender, {}, receivers, TransferRows(rows), *offset, count).has_value());
    return *offset;
  }

  Topology topology_;
};

TEST_F(PhaseProgramBuilderTest, PointToPointTimingAndPrograms) {
  PhaseProgramBuilder builder(kTiles);
  const MulticastExchange rows = point_rows(0, 1, 10);
  const std::uint16_t receivers[] = {1};
  // Offset 5 shifts every cycle of the row by 5: a send that would start at 140 starts at 145, and
  // 10 words end it at 155.
  const auto timing = builder.transfer_timing_at(0, receivers, TransferRows(rows), 5, 10);
  ASSERT_TRUE(timing.has_value());
  // The sender starts at 112 - (-28) = 140 after the Sync; the receiver's pointer at 2 * row + 165.
  EXPECT_EQ(timing->send_start, 145U);
  EXPECT_EQ(timing->send_bus_end, 155U);
  EXPECT_EQ(timing->send_memory_end, 155U);
  EXPECT_EQ(timing->receive_starts, std::vector<std::uint32_t>{170});
  EXPECT_EQ(timing->receive_bus_ends, std::vector<std::uint32_t>{180});
  EXPECT_EQ(timing->receive_memory_ends, std::vector<std::uint32_t>{185});
  EXPECT_EQ(timing->end_cycle, 185U);

  const auto appended = builder.append_transfer_at(0, {}, receivers, TransferRows(rows), 5, 10);
  ASSERT_TRUE(appended.has_value());
  EXPECT_EQ(*appended, *timing);
  EXPECT_EQ(builder.event_cycles(), 185U);

  const auto programs = builder.finish();
  ASSERT_TRUE(programs.has_value());
  EXPECT_EQ(programs->horizon, 185U);
  // A tile's horizon is its own last cycle: the sender's is its memory end (155), the receiver's
  // is the transfer's end (185).
  EXPECT_EQ(programs->tile_horizons[0], 155U);
  EXPECT_EQ(programs->tile_horizons[1], 185U);
  ASSERT_TRUE(programs->programs[0].has_value());
  ASSERT_TRUE(programs->programs[1].has_value());
  // Tiles that took no part in any transfer get no program at all, not an empty one.
  for (std::size_t tile = 2; tile < kTiles; ++tile) EXPECT_FALSE(programs->programs[tile].has_value());
  // Decoding the receiver's program reproduces its horizon, so the encoded program matches the
  // timing it was built from.
  const auto decoded = diagnostic::diagnose_plan_program(*programs->programs[1], std::nullopt);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->horizon, 185U);
}

TEST_F(PhaseProgramBuilderTest, BusySenderMovesTheSendToTheEndOfTheRowInTheWay) {
  PhaseProgramBuilder builder(kTiles);
  ASSERT_EQ(place(builder, 0, 1, 10, 0), 0U);  // sends over [140, 150)
  // 0 -> 2 starts sending 143 cycles after its Sync; it must wait for cycle 150.
  const MulticastExchange rows = point_rows(0, 2, 10);
  const std::uint16_t receivers[] = {2};
  // 150 - 143 = 7: the smallest offset at which the second send starts after the first send's last
  // cycle.
  EXPECT_EQ(builder.earliest_transfer_offset(0, {}, receivers, TransferRows(rows), 10, 0, OffsetSearch::Deferred), 7U);
}

TEST_F(PhaseProgramBuilderTest, SendMovesPastIncomingControlsOnItsFirstCycles) {
  struct Case {
    std::uint32_t control_cycle;  // a receive control on the sender tile
    std::uint32_t offset;         // earliest offset of a send that would start at 140
  };
  // A control on the send's first cycle (140) or second (141) pushes the start to one past the
  // control, e.g. 141 gives a start at 142 and offset 2; controls at 139 and 142 leave the send at
  // 140.
  const Case cases[] = {{139, 0}, {140, 1}, {141, 2}, {142, 0}};
  for (const Case& c : cases) {
    PhaseProgramBuilder builder(kTiles);
    // 2 -> 0 switches tile 0's source 113 cycles after its Sync.
    const MulticastExchange incoming = point_rows(2, 0, 10);
    const std::uint16_t to_zero[] = {0};
    // Subtracting 113 places the incoming source control on tile 0 exactly at control_cycle.
    ASSERT_TRUE(builder.append_transfer_at(2, {}, to_zero, TransferRows(incoming), c.control_cycle - 113, 10).has_value());
    const MulticastExchange rows = point_rows(0, 1, 10);
    const std::uint16_t receivers[] = {1};
    EXPECT_EQ(builder.earliest_transfer_offset(0, {}, receivers, TransferRows(rows), 10, 0, OffsetSearch::Deferred), c.offset)
        << "control at " << c.control_cycle;
  }
}

TEST_F(PhaseProgramBuilderTest, ValidationBudget) {
  const MulticastExchange rows = point_rows(0, 1, 10);
  const std::uint16_t receivers[] = {1};
  // Two empty tiles cost (0 + 0 + 1) each.
  PhaseProgramBuilder short_budget = PhaseProgramBuilder(kTiles).with_validation_budget(1);
  EXPECT_EQ(short_budget.earliest_transfer_offset(0, {}, receivers, TransferRows(rows), 10, 0, OffsetSearch::Validating),
            std::unexpected(ExchangeError::validation_budget_exceeded()));
  // A validating search that fails for lack of budget leaves the budget untouched rather than
  // draining it to zero.
  EXPECT_EQ(short_budget.validation_budget()->load(), 1U);
  // A deferred search skips validation, so it succeeds and draws nothing even on a budget too
  // small for a validating one.
  EXPECT_EQ(short_budget.earliest_transfer_offset(0, {}, receivers, TransferRows(rows), 10, 0, OffsetSearch::Deferred), 0U);
  EXPECT_EQ(short_budget.validation_budget()->load(), 1U);

  PhaseProgramBuilder exact = PhaseProgramBuilder(kTiles).with_validation_budget(2);
  // A budget equal to the cost (1 + 1 for the two tiles) suffices and is used up exactly.
  EXPECT_EQ(exact.earliest_transfer_offset(0, {}, receivers, TransferRows(rows), 10, 0, OffsetSearch::Validating), 0U);
  EXPECT_EQ(exact.validation_budget()->load(), 0U);

  // Without with_validation_budget, validating searches are not limited.
  const PhaseProgramBuilder unlimited(kTiles);
  EXPECT_EQ(unlimited.earliest_transfer_offset(0, {}, receivers, TransferRows(rows), 10, 0, OffsetSearch::Validating), 0U);
}

// A copy continues the same schedule on its own tiles but draws on the same
// budget; a builder moved from, or copied or moved into, works as any other.
TEST_F(PhaseProgramBuilderTest, CopiesShareTheBudgetAndNothingElse) {
  const MulticastExchange rows = point_rows(0, 1, 10);
  const std::uint16_t receivers[] = {1};
  PhaseProgramBuilder original = PhaseProgramBuilder(kTiles).with_validation_budget(1000);
  // A deferred placement on tiles 2 and 3, so the copies below carry a non-empty schedule; it
  // draws nothing from the budget.
  place(original, 2, 3, 10, 0);

  PhaseProgramBuilder copy = original;
  EXPECT_EQ(copy.validation_budget(), original.validation_budget());
  // Tiles 0 and 1 are empty in the copy, so this search costs 1 + 1 and the shared budget falls
  // from 1000 to 998.
  ASSERT_TRUE(copy.earliest_transfer_offset(0, {}, receivers, TransferRows(rows), 10, 0, OffsetSearch::Validating));
  EXPECT_EQ(original.validation_budget()->load(), 998U);  // the copy's search drew on the shared budget
  place(copy, 0, 1, 10, 0);
  EXPECT_NE(copy.tiles()[0].horizon(), 0U);
  EXPECT_EQ(original.tiles()[0].horizon(), 0U);  // the original's tiles are its own

  PhaseProgramBuilder assigned(kTiles);
  // Copy assignment also shares the budget, and the assigned builder finishes to the same programs
  // as its source.
  assigned = copy;
  EXPECT_EQ(assigned.validation_budget(), original.validation_budget());
  EXPECT_EQ(assigned.finish(), copy.finish());

  PhaseProgramBuilder moved = std::move(copy);
  EXPECT_EQ(moved.validation_budget(), original.validation_budget());
  copy = original;  // a builder moved from takes a new value and works
  EXPECT_EQ(copy.finish(), original.finish());
  const MulticastExchange five_to_six = point_rows(5, 6, 10);
  const std::uint16_t to_six[] = {6};
  // Each builder, whether reassigned after a move, move-constructed or copy-assigned, must accept
  // a further validated search, an append and a finish.
  for (PhaseProgramBuilder* builder : {&copy, &moved, &assigned}) {
    const TransferRows rows56(five_to_six);
    const auto offset = builder->earliest_transfer_offset(5, {}, to_six, rows56, 10, 0, OffsetSearch::Validating);
    ASSERT_TRUE(offset.has_value());
    EXPECT_TRUE(builder->append_transfer_at(5, {}, to_six, rows56, *offset, 10).has_value());
    EXPECT_TRUE(builder->finish().has_value());
  }
}

// The encodings a validating search made are adopted only by the append of
// the same transfer: another transfer's rows at the same place are encoded
// afresh.
TEST_F(PhaseProgramBuilderTest, AnAppendAdoptsOnlyItsOwnTrial) {
  MulticastExchange tried = point_rows(0, 1, 10);
  MulticastExchange appended = tried;
  // Changing the sender address makes the appended rows differ from the tried ones while keeping
  // the same tiles and offset.
  ASSERT_TRUE(patch_sender_address(appended.sender, 0x400).has_value());
  ASSERT_NE(tried, appended);
  const std::uint16_t receivers[] = {1};

  PhaseProgramBuilder after_trial(kTiles);
  const auto offset =
      after_trial.earliest_transfer_offset(0, {}, receivers, TransferRows(tried), 10, 0, OffsetSearch::Validating);
  ASSERT_TRUE(offset.has_value());
  ASSERT_TRUE(after_trial.append_transfer_at(0, {}, receivers, TransferRows(appended), *offset, 10).has_value());

  PhaseProgramBuilder direct(kTiles);
  ASSERT_TRUE(direct.append_transfer_at(0, {}, receivers, TransferRows(appended), *offset, 10).has_value());
  // Equal programs show the append encoded its own rows instead of reusing the encodings of the
  // different rows that were tried.
  EXPECT_EQ(after_trial.finish(), direct.finish());
}

TEST_F(PhaseProgramBuilderTest, FailedAppendsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> blocked;
    std::vector<std::uint16_t> receivers;
    std::size_t rows;
    ExchangeError error;
  };
  // Each case fails one input check; the order of the checks decides which error is reported when
  // several could apply, e.g. the receiver-twice case has two rows so that the duplicate, not the
  // row count, is reported.
  const Case cases[] = {
      {"receiver twice", {}, {1, 1}, 2, ExchangeError::duplicate_tile()},
      {"blocked among receivers", {1}, {1}, 1, ExchangeError::duplicate_tile()},
      {"blocked sender", {0}, {1}, 1, ExchangeError::duplicate_tile()},
      {"blocked twice", {3, 3}, {1}, 1, ExchangeError::duplicate_tile()},
      {"blocked out of range", {8}, {1}, 1, ExchangeError::tile(8)},
      {"receiver out of range", {}, {9}, 1, ExchangeError::tile(9)},
      {"row count", {}, {1, 2}, 1, ExchangeError::schedule("receiver row count")},
  };
  for (const Case& c : cases) {
    PhaseProgramBuilder builder(kTiles);
    place(builder, 4, 5, 10, 0);
    const auto before = builder.finish();
    MulticastExchange rows = point_rows(0, 1, 10);
    // Grows or shrinks the receiver rows to c.rows, repeating the first row, so the row count can
    // match or miss the receiver count.
    rows.receivers.resize(c.rows, rows.receivers.front());
    EXPECT_EQ(builder.append_transfer_at(0, c.blocked, c.receivers, TransferRows(rows), 0, 10), std::unexpected(c.error)) << c.name;
    EXPECT_EQ(builder.finish(), before) << c.name;
    // A failed append must leave no partial sender row on tile 0, and finish must match the state
    // before it.
    EXPECT_TRUE(builder.tiles()[0].senders().empty()) << c.name;
  }
}

TEST_F(PhaseProgramBuilderTest, SearchErrors) {
  const PhaseProgramBuilder builder(kTiles);
  const MulticastExchange rows = point_rows(0, 1, 10);
  const std::uint16_t two[] = {1, 2};
  const std::uint16_t far[] = {12};
  const std::uint16_t one[] = {1};
  EXPECT_EQ(builder.earliest_transfer_offset(0, {}, two, TransferRows(rows), 10, 0, OffsetSearch::Deferred),
            std::unexpected(ExchangeError::schedule("receiver row count")));
  EXPECT_EQ(builder.earliest_transfer_offset(9, {}, one, TransferRows(rows), 10, 0, OffsetSearch::Deferred),
            std::unexpected(ExchangeError::tile(9)));
  EXPECT_EQ(builder.earliest_transfer_offset(0, {}, far, TransferRows(rows), 10, 0, OffsetSearch::Deferred),
            std::unexpected(ExchangeError::tile(12)));
  // 0xFFFFFFF0 is 16 below the 32-bit maximum, so adding the 140-cycle lead of the send wraps and
  // the search reports an overflow instead.
  EXPECT_EQ(builder.earliest_transfer_offset(0, {}, one, TransferRows(rows), 10, 0xFFFFFFF0, OffsetSearch::Deferred),
            std::unexpected(ExchangeError::schedule("send offset overflow")));
}

TEST_F(PhaseProgramBuilderTest, BlockedPartnerIsHeldUntilTheSendEnds) {
  PhaseProgramBuilder builder(kTiles);
  const MulticastExchange rows = point_rows(0, 2, 10);
  const std::uint16_t receivers[] = {2};
  const std::uint16_t blocked[] = {1};
  // Tile 1 is neither sender nor receiver; blocking it reserves it for the whole send.
  const auto timing = builder.append_transfer_at(0, blocked, receivers, TransferRows(rows), 0, 10);
  ASSERT_TRUE(timing.has_value());
  // The hold ends at the send's memory end and raises the blocked tile's horizon to the same
  // cycle.
  EXPECT_EQ(builder.tiles()[1].busy_until(), timing->send_memory_end);
  EXPECT_EQ(builder.tiles()[1].horizon(), timing->send_memory_end);
  // A send of the partner now waits for the hold.
  const MulticastExchange partner_rows = point_rows(1, 3, 10);
  const std::uint16_t to_three[] = {3};
  const auto offset = builder.earliest_transfer_offset(1, {}, to_three, TransferRows(partner_rows), 10, 0, OffsetSearch::Deferred);
  ASSERT_TRUE(offset.has_value());
  const auto partner_timing = builder.transfer_timing_at(1, to_three, TransferRows(partner_rows), *offset, 10);
  ASSERT_TRUE(partner_timing.has_value());
  // The partner's send starts no earlier than the end of the hold.
  EXPECT_GE(partner_timing->send_start, timing->send_memory_end);
}

TEST_F(PhaseProgramBuilderTest, FinishWithoutTransfers) {
  const PhaseProgramBuilder builder(kTiles);
  const auto programs = builder.finish();
  ASSERT_TRUE(programs.has_value());
  EXPECT_EQ(programs->horizon, 0U);
  // With no transfers, every horizon is zero and no tile gets a program.
  EXPECT_EQ(programs->tile_horizons, std::vector<std::uint32_t>(kTiles, 0));
  for (const auto& program : programs->programs) EXPECT_FALSE(program.has_value());
}

// The scheduler stops searching once a search returns an offset that needs
// no memory delay: searching again from that offset, on unchanged tiles,
// returns it again, and a validating search draws the same work from the
// budget again (charge_validation) and nothing else. Checked here on random
// point-to-point and multicast transfers against actually searching again.
TEST_F(PhaseProgramBuilderTest, SearchingAgainFromAFoundOffsetFindsItAgain) {
  oxu::testing::SplitMix64 random(5);
  for (const bool validating : {false, true}) {
    // A fixed seed makes the 300 steps repeatable; a budget of 2^40 is large enough that it never
    // runs out here.
    PhaseProgramBuilder builder = PhaseProgramBuilder(kTiles).with_validation_budget(std::uint64_t{1} << 40);
    for (int step = 0; step < 300; ++step) {
      const auto sender = static_cast<std::uint16_t>(random.below32(kTiles));
      std::vector<std::uint16_t> receivers;
      // One to three distinct receivers, never the sender itself; a single receiver uses the
      // point-to-point rows, more use multicast rows.
      const std::uint32_t receiver_count = random.between(1, 3);
      while (receivers.size() < receiver_count) {
        const auto tile = static_cast<std::uint16_t>(random.below32(kTiles));
        if (tile == sender || std::find(receivers.begin(), receivers.end(), tile) != receivers.end()) continue;
        receivers.push_back(tile);
      }
      const std::uint32_t count = random.between(1, 40);
      const MulticastExchange rows = receivers.size() == 1 ? point_rows(sender, receivers[0], count)
                                                           : *topology_.multicast(sender, receivers, count, 0);
      // The search start grows with the step, so later transfers start from points spread over a
      // busier schedule.
      const std::uint32_t start = random.below32(step * 20 + 1);
      const auto search = [&](std::uint32_t from) {
        return validating ? builder.earliest_transfer_offset(sender, {}, receivers, TransferRows(rows), count, from, OffsetSearch::Validating)
                          : builder.earliest_transfer_offset(sender, {}, receivers, TransferRows(rows), count, from, OffsetSearch::Deferred);
      };
      const auto found = search(start);
      ASSERT_TRUE(found.has_value()) << found.error().reason();
      const std::uint64_t before_charge = builder.validation_budget()->load();
      // charge_validation draws the cost a validating search would draw for these tiles, measured
      // here as the drop in the budget.
      ASSERT_TRUE(builder.charge_validation(sender, receivers).has_value());
      const std::uint64_t charge = before_charge - builder.validation_budget()->load();
      const std::uint64_t before_repeat = builder.validation_budget()->load();
      const auto again = search(*found);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *found) << "step " << step;
      // A repeated validating search must draw exactly that charge, a deferred one nothing.
      EXPECT_EQ(before_repeat - builder.validation_budget()->load(), validating ? charge : 0) << "step " << step;
      // Committing each transfer makes the tiles busier for later steps, so the property is
      // checked against growing schedules.
      ASSERT_TRUE(builder.append_transfer_at(sender, {}, receivers, TransferRows(rows), *found, count).has_value());
    }
  }
}

}  // namespace
}  // namespace oxu::exchange
