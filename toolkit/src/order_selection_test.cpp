/*
 * Runs select_orders over a table of cases on a small three-phase snapshot. Each case compares
 * either the placed record:phase pairs or the error message. A second test checks the horizon
 * comparison for one replayed record.
 */
#include "oxu/toolkit/order_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace oxu::toolkit {
namespace {

// A snapshot of 16 tiles whose phases 0, 1 and 5 hold 3, 2 and 1 transfers.
codegen::ExchangeScheduleSnapshot snapshot() {
  codegen::ExchangeScheduleSnapshot s;
  s.tile_count = 16;
  for (const auto& [phase, transfers] : {std::pair{0U, 3U}, {1U, 2U}, {5U, 1U}}) {
    s.phases.push_back(codegen::ExchangeScheduleProblem{.phase = phase, .transfers = {}});
    s.phases.back().transfers.resize(transfers);
  }
  return s;
}

// A record that fits phase `phase` of that snapshot.
OrderRecord fitting(std::uint32_t phase) {
  // These counts match snapshot(): 3 for phase 0, 2 for phase 1 and 1 for any other phase.
  const std::size_t transfers = phase == 0 ? 3 : phase == 1 ? 2 : 1;
  // repeat_aware is left at its default. The passing cases run with repeat_aware true, so the
  // default must be true.
  OrderRecord record{.snapshot = "s.json", .phase = phase, .tile_count = 16, .horizon_cycles = 100, .order = {}};
  for (std::size_t i = 0; i < transfers; ++i) record.order.push_back(i);
  return record;
}

// "record:phase" of each replay.
std::string selection(const std::vector<OrderReplay>& replays) {
  std::vector<std::string> pairs;
  // The number is the record's position in the file and the phase comes from the matched problem,
  // so "2:0" means the second record placed phase 0.
  for (const OrderReplay& replay : replays) pairs.push_back(fmt::format("{}:{}", replay.number, replay.problem->phase));
  return fmt::format("{}", fmt::join(pairs, " "));
}

TEST(OrderSelection, PlacesThePhasesTheFileHoldsOrThoseAskedFor) {
  OrderRecord other_chip = fitting(1);
  other_chip.tile_count = 1472;
  OrderRecord first_only = fitting(0);
  first_only.repeat_aware = false;
  OrderRecord short_order = fitting(0);
  short_order.order.pop_back();
  struct Case {
    const char* name;
    std::vector<OrderRecord> records;
    std::vector<std::uint32_t> phases;  // --phase; empty: none
    std::string expected;               // "record:phase ..." placed, or the error message
  };
  // Results follow snapshot order, not file order: records for phases 5, 0 and 1 give "2:0 3:1
  // 1:5". Duplicates fail even for phases not asked for, while unknown phases and records that do
  // not fit are ignored when their phase was not asked for.
  const Case cases[] = {
      {"every phase, in snapshot order", {fitting(5), fitting(0), fitting(1)}, {}, "2:0 3:1 1:5"},
      {"the phases the file holds", {fitting(0)}, {}, "1:0"},
      {"a phase asked for that the file holds", {fitting(0), fitting(1)}, {1}, "2:1"},
      {"a phase asked for that the file lacks", {fitting(0)}, {1}, "o.jsonl has no order for phase 1"},
      {"one of two phases asked for is lacking", {fitting(0)}, {0, 5}, "o.jsonl has no order for phase 5"},
      {"a phase the snapshot lacks", {fitting(0), fitting(9)}, {},
       "o.jsonl record 2 (phase 9): the snapshot has no such phase"},
      {"a phase the snapshot lacks, not asked for", {fitting(0), fitting(9)}, {0}, "1:0"},
      {"two orders for one phase", {fitting(0), fitting(1), fitting(0)}, {},
       "o.jsonl record 3 (phase 0): record 1 is already the phase's order"},
      {"two orders for a phase not asked for", {fitting(0), fitting(1), fitting(0)}, {1},
       "o.jsonl record 3 (phase 0): record 1 is already the phase's order"},
      {"no order at all", {}, {}, "o.jsonl holds no order"},
      {"another chip", {fitting(0), other_chip}, {},
       "o.jsonl record 2 (phase 1): written for 1472 tiles, the snapshot has 16"},
      {"another chip, not asked for", {fitting(0), other_chip}, {0}, "1:0"},
      {"first iterations only", {first_only}, {},
       "o.jsonl record 1 (phase 0): written with --first-iteration-only, replayed without it"},
      {"a transfer short", {short_order}, {}, "o.jsonl record 1 (phase 0): the order has 2 transfers, the phase 3"},
  };
  const codegen::ExchangeScheduleSnapshot s = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases show that an empty list keeps every phase and a non-empty one keeps only the
    // listed phases.
    const auto selected = select_phases(s, c.phases);
    ASSERT_TRUE(selected.has_value());
    const auto replays = select_orders("o.jsonl", c.records, *selected,
                                       OrderRun{.tile_count = 16, .repeat_aware = true, .phases_chosen = !c.phases.empty()});
    EXPECT_EQ(replays ? selection(*replays) : replays.error().message, c.expected);
  }
}

TEST(OrderSelection, ARecordPlacedAgainMustEndAtItsHorizon) {
  const codegen::ExchangeScheduleSnapshot s = snapshot();
  const OrderRecord record = fitting(1);
  // The number 4 need not match any file and appears only in the message; the check compares
  // horizons alone.
  const OrderReplay replay{.number = 4, .record = &record, .problem = &s.phases[1]};
  EXPECT_TRUE(check_replayed_horizon("o.jsonl", replay, 100).has_value());
  const auto late = check_replayed_horizon("o.jsonl", replay, 101);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message, "o.jsonl record 4 (phase 1): placed again it ends at 101 cycles, not at the recorded 100");
}

}  // namespace
}  // namespace oxu::toolkit
