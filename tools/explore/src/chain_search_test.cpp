/*
 * Tests search_phase on the example snapshots and on generated tiny phases. production_of loads
 * one phase, prepares it and runs the scheduler's optimizer; the resulting order and horizon are
 * what each test hands to search_phase as the production order, always with a candidate budget.
 * The tests check four things: a budgeted result is the same for any worker count, extreme limits
 * search like ordinary ones, the best order places again to its horizon, and tiny phases reach the
 * exhaustive optimum.
 */
#include "chain_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "oxu/codegen/order_placement.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "generator.hpp"
#include "oxu/toolkit/snapshot_input.hpp"

namespace oxu::explore {
namespace {

// The snapshot is kept beside its prepared phase so that a test can read the phase's problem and
// prepare it again.
struct Production {
  codegen::ExchangeScheduleSnapshot snapshot;
  codegen::PreparedPhase prepared;
  ExploredOrder order;
};

Production production_of(const std::string& example, std::size_t phase) {
  auto snapshot = toolkit::load_valid_snapshot(std::string(OXU_SOURCE_DIR) + "/examples/" + example, false);
  EXPECT_TRUE(snapshot.has_value());
  auto prepared = codegen::PreparedPhase::prepare(snapshot->tile_count, snapshot->phases[phase]);
  EXPECT_TRUE(prepared.has_value());
  const auto improved = codegen::optimize_pending_schedule(prepared->context());
  EXPECT_TRUE(improved.has_value());
  // Only the horizon and order are set, so validation stays Deferred and the index stays 0: the
  // production order wins every tie in the search.
  return Production{std::move(*snapshot), std::move(*prepared),
                    ExploredOrder{.horizon = improved->schedule.horizon, .order = improved->schedule.order}};
}

// The result of a candidate budget is fixed by the seed: the same for one
// worker or several, and for a run repeated.
TEST(ChainSearch, CandidateBudgetGivesOneResultForAnyWorkerCount) {
  for (const std::string example : {"p2p.json", "alltoall.json", "halo.json"}) {
    const Production production = production_of(example, 0);
    std::optional<SearchOutcome> first;
    // The first run is the reference; the run with 3 workers checks independence from the worker
    // count, and the last repeats one worker to check that a run repeats.
    for (const std::size_t jobs : {1, 3, 1}) {
      // With no seconds the search is untimed, so only the seed and the budget decide which
      // candidates are placed.
      const SearchSettings settings{.candidates = 150, .jobs = jobs, .seed = 11};
      const auto outcome = search_phase(production.prepared, production.order, settings);
      ASSERT_TRUE(outcome.has_value()) << example;
      EXPECT_LE(outcome->best.horizon, production.order.horizon) << example;
      // With three constructed starts, chains 0, 1 and 2 get 64, 64 and 19 steps (3 + 64 + 64 + 19
      // = 150) and chain 3 gets none; a chain with no movable transfer stops early, so the count
      // can fall below 150.
      EXPECT_LE(outcome->candidates, 150U) << example;
      if (!first) {
        first = *outcome;
        continue;
      }
      EXPECT_EQ(outcome->best.horizon, first->best.horizon) << example << " jobs " << jobs;
      EXPECT_EQ(outcome->best.order, first->best.order) << example << " jobs " << jobs;
      EXPECT_EQ(outcome->best.index, first->best.index) << example << " jobs " << jobs;
      // Chain lengths follow from the chain number and the budget alone, so the count of
      // placements matches too.
      EXPECT_EQ(outcome->candidates, first->candidates) << example << " jobs " << jobs;
    }
  }
}

// Budgets beyond reason are taken as far as they make sense: a time limit
// the clock cannot count is no limit, and workers beyond kMaxJobs are not
// started. Neither changes what a candidate budget finds.
TEST(ChainSearch, ExtremeBudgetsSearchLikeOrdinaryOnes) {
  const Production production = production_of("p2p.json", 0);
  const auto search = [&](SearchSettings settings) {
    auto outcome = search_phase(production.prepared, production.order, settings);
    EXPECT_TRUE(outcome.has_value());
    return *outcome;
  };
  const SearchOutcome plain = search(SearchSettings{.candidates = 100, .jobs = 1, .seed = 4});
  using Seconds = std::chrono::duration<double>;
  // Both 1e300 and 1e18 seconds reach kUnlimitedTime, so search_phase runs untimed, and
  // 100'000'000 jobs is clamped to kMaxJobs; the 100-candidate budget alone ends each search.
  for (const SearchSettings& settings :
       {SearchSettings{.seconds = Seconds(1e300), .candidates = 100, .jobs = 1, .seed = 4},
        SearchSettings{.seconds = Seconds(1e18), .candidates = 100, .jobs = 2, .seed = 4},
                                         SearchSettings{.candidates = 100, .jobs = 100'000'000, .seed = 4}}) {
    const SearchOutcome outcome = search(settings);
    EXPECT_EQ(outcome.candidates, plain.candidates);
    EXPECT_EQ(outcome.best.horizon, plain.best.horizon);
    EXPECT_EQ(outcome.best.order, plain.best.order);
  }
}

TEST(ChainSearch, BestOrderPlacesToItsHorizon) {
  const Production production = production_of("alltoall.json", 0);
  const auto& problem = production.snapshot.phases[0];
  const auto outcome =
      search_phase(production.prepared, production.order, SearchSettings{.candidates = 300, .jobs = 2, .seed = 3});
  ASSERT_TRUE(outcome.has_value());
  // The best order is placed in a freshly prepared phase, so its horizon is confirmed apart from
  // the phase the search used.
  auto prepared = codegen::PreparedPhase::prepare(production.snapshot.tile_count, problem);
  ASSERT_TRUE(prepared.has_value());
  // Deferred matches the validation production_of leaves in the production order.
  const auto again = codegen::materialize_schedule_order(prepared->context(), outcome->best.order,
                                                         codegen::AlignmentValidation::Deferred);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->horizon, outcome->best.horizon);
  // When nothing shorter is found the production order stands with index 0 and is not checked
  // further.
  if (outcome->best.horizon < production.order.horizon) {
    EXPECT_EQ(outcome->best.strategy, kLateAcceptanceStrategy);
    EXPECT_GT(outcome->best.index, 0U);
  }
}

}  // namespace
}  // namespace oxu::explore

namespace oxu::explore {
namespace {

// The shortest horizon of any order of a tiny phase, every permutation
// placed as the search places its candidates.
std::uint32_t exhaustive_best(std::uint16_t tile_count, const codegen::ExchangeScheduleProblem& problem,
                              codegen::AlignmentValidation validation) {
  auto prepared = codegen::PreparedPhase::prepare(tile_count, problem);
  EXPECT_TRUE(prepared.has_value());
  const codegen::PhaseContext context = prepared->context();
  // Starting from the sorted identity order lets next_permutation visit all n! orders before it
  // returns false.
  std::vector<std::size_t> order(problem.transfers.size());
  for (std::size_t t = 0; t < order.size(); ++t) order[t] = t;
  // Stays at the maximum only if no order places at all.
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  do {
    const auto placed = codegen::materialize_schedule_order(context, order, validation);
    if (placed) best = std::min(best, placed->horizon);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// On tiny phases of every pattern (6 transfers: at most 720 orders), the
// search finds the best order there is within 400 candidates.
TEST(ChainSearch, FindsTheExhaustiveBestOfTinyPhases) {
  for (const snapshot_gen::Pattern pattern : snapshot_gen::kAllPatterns) {
    for (const std::uint64_t seed : {1, 2, 3}) {
      const snapshot_gen::GeneratorOptions options{
          .pattern = pattern,
          .tiles = std::max<std::uint32_t>(8, snapshot_gen::minimum_tiles(pattern)),
          .phases = 1,
          .transfers = 6,
          .seed = seed};
      const auto snapshot = snapshot_gen::generate_snapshot(options);
      ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
      const auto& problem = snapshot->phases[0];
      auto prepared = codegen::PreparedPhase::prepare(snapshot->tile_count, problem);
      ASSERT_TRUE(prepared.has_value());
      const auto improved = codegen::optimize_pending_schedule(prepared->context());
      ASSERT_TRUE(improved.has_value());
      // The scheduler's own offset validation is carried over, so the exhaustive placements and
      // the search's candidates are placed the same way.
      const ExploredOrder production{.horizon = improved->schedule.horizon,
                                     .order = improved->schedule.order,
                                     .validation = improved->schedule.offset_validation};
      const std::uint32_t best = exhaustive_best(snapshot->tile_count, problem, production.validation);
      const auto outcome = search_phase(*prepared, production, SearchSettings{.candidates = 400, .jobs = 2, .seed = 1});
      ASSERT_TRUE(outcome.has_value());
      // The search never returns anything longer than the production horizon, so the expected
      // result is the smaller of that horizon and the exhaustive best.
      EXPECT_EQ(outcome->best.horizon, std::min(best, production.horizon))
          << snapshot_gen::pattern_name(pattern) << " seed " << seed << " production " << production.horizon;
    }
  }
}

}  // namespace
}  // namespace oxu::explore
