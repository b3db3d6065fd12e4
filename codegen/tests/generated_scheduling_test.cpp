// Generated workloads through the whole scheduler: every phase of every
// pattern schedules, twice with the same result, and the improvement
// strategies and the alignment retry all get exercised somewhere.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "generator.hpp"
#include "oxu/codegen/greedy_scheduler.hpp"
#include "oxu/codegen/neighborhood_improvement.hpp"
#include "oxu/codegen/order_placement.hpp"
#include "oxu/codegen/order/matching_wave_order.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/exchange/events.hpp"

namespace oxu::snapshot_gen {
namespace {

struct Size {
  std::uint32_t tiles;
  std::uint32_t transfers;
};

// Event consumer with an untyped context that must point to a std::size_t counter; only events
// whose message equals the retry message bump it.
void count_retries(const exchange::events::Event& event, void* context) {
  if (event.message == codegen::kRetryMessage) {
    ++*static_cast<std::size_t*>(context);
  }
}

TEST(GeneratedSchedulingTest, EveryPatternSchedulesDeterministically) {
  std::size_t retries = 0;
  // Installed before any scheduling so retries from every phase are counted; it is uninstalled
  // after the loops so the pointer to this local counter does not outlive the test.
  exchange::events::install_consumer(count_retries, &retries);
  std::size_t improved_phases = 0;
  std::size_t phases = 0;
  // Every pattern runs at both sizes with two seeds, and every phase of each snapshot is scheduled
  // twice.
  const Size sizes[] = {{16, 40}, {64, 300}};
  for (const Pattern pattern : kAllPatterns) {
    for (const Size size : sizes) {
      for (const std::uint64_t seed : {1ULL, 2ULL}) {
        const GeneratorOptions options{pattern, size.tiles, 1, size.transfers, seed};
        const auto snapshot = generate_snapshot(options);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        for (const auto& problem : snapshot->phases) {
          const std::string where = fmt::format("{} tiles={} seed={}", pattern_name(pattern), size.tiles, seed);
          const auto first = codegen::schedule_exchange_problem(snapshot->tile_count, problem);
          ASSERT_TRUE(first.has_value()) << where << ": " << first.error().message();
          // Scheduling the same problem again must give identical output, so no state may carry
          // over between calls.
          const auto second = codegen::schedule_exchange_problem(snapshot->tile_count, problem);
          ASSERT_TRUE(second.has_value()) << where;
          EXPECT_EQ(first_output_difference(*first, *second), std::nullopt) << where;
          // Improvement may never lengthen a schedule: the final horizon stays at or below the
          // initial one.
          EXPECT_LE(first->horizon_cycles, first->initial_horizon_cycles) << where;
          if (first->neighborhood_improvements > 0) ++improved_phases;
          ++phases;
        }
      }
    }
  }
  exchange::events::install_consumer(nullptr, nullptr);
  std::printf("phases=%zu withNeighbourhoodImprovements=%zu alignmentRetries=%zu\n", phases, improved_phases, retries);
  // Checked over the whole run, not per phase: at least one phase must have taken a neighbourhood
  // improvement and at least one alignment retry must have been reported.
  EXPECT_GT(improved_phases, 0U);
  EXPECT_GT(retries, 0U);
}

// Every generated phase explains itself: placing the final order again with
// a log gives the same phase, every placement's moves run from its request
// to its offset, and each move that waited names a transfer placed before.
TEST(GeneratedSchedulingTest, EveryPhaseExplainsWhereItsTransfersStart) {
  // A std::map so the printed counts come out in cause order.
  std::map<codegen::StartCause, std::size_t> causes;
  const Size sizes[] = {{16, 40}, {64, 300}};
  for (const Pattern pattern : kAllPatterns) {
    for (const Size size : sizes) {
      for (const std::uint64_t seed : {1ULL, 2ULL}) {
        const auto snapshot = generate_snapshot(GeneratorOptions{pattern, size.tiles, 1, size.transfers, seed});
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        for (const auto& problem : snapshot->phases) {
          const std::string where = fmt::format("{} tiles={} seed={}", pattern_name(pattern), size.tiles, seed);
          const auto plain = codegen::schedule_exchange_problem(snapshot->tile_count, problem);
          const auto explained = codegen::explain_exchange_problem(snapshot->tile_count, problem);
          ASSERT_TRUE(plain.has_value() && explained.has_value()) << where;
          EXPECT_EQ(first_output_difference(*plain, explained->scheduled), std::nullopt) << where;
          std::vector<std::size_t> position(explained->order.size());
          // Inverts the order so that position[t] is transfer t's index in it; for example, order
          // {2,0,1} gives position {1,2,0}.
          for (std::size_t i = 0; i < explained->order.size(); ++i) position[explained->order[i]] = i;
          for (const std::size_t t : explained->order) {
            const codegen::PlacementWhy& why = explained->placements.of(t);
            ASSERT_TRUE(why.placed) << where;
            // Moves chain from cycle 0: each starts where the previous one ended and moves
            // strictly later.
            std::uint32_t at = 0;
            for (const codegen::StartMove& move : why.moves) {
              ++causes[move.cause];
              ASSERT_EQ(move.from, at) << where << " transfer " << t;
              ASSERT_GT(move.to, move.from) << where << " transfer " << t;
              at = move.to;
              // Row-timing moves have no blocking transfer, so they carry no `by`; every other
              // cause must name one.
              if (move.cause == codegen::StartCause::RowTiming) {
                EXPECT_FALSE(move.by.has_value()) << where;
              } else {
                ASSERT_TRUE(move.by.has_value()) << where << " transfer " << t << " "
                                                 << codegen::start_cause_name(move.cause);
                // The blocking transfer must come earlier in the final order than the transfer it
                // delayed.
                EXPECT_LT(position[*move.by], position[t]) << where;
              }
            }
            // The offset is the later of where the moves ended and the requested start; for
            // example, moves ending at 12 with a request of 20 give an offset of 20.
            EXPECT_EQ(std::max(at, why.request), why.offset) << where << " transfer " << t;
          }
        }
      }
    }
  }
  for (const auto& [cause, count] : causes) std::printf("%s=%zu ", codegen::start_cause_name(cause), count);
  std::printf("\n");
  // Each of the four causes must appear at least once over the whole run; operator[] yields zero
  // for a cause never seen.
  for (const auto cause : {codegen::StartCause::Dependency, codegen::StartCause::TileBusy,
                           codegen::StartCause::MemoryWindow, codegen::StartCause::RowTiming}) {
    EXPECT_GT(causes[cause], 0U) << codegen::start_cause_name(cause);
  }
}

// The matching-wave order is tried once on point-to-point phases and kept
// only when it beats the greedy schedule; some generated phases must take it.
TEST(GeneratedSchedulingTest, MatchingWavesWinOnSomePointToPointPhases) {
  std::size_t tried = 0;
  std::size_t accepted = 0;
  // Only the first phase of each 32-tile, 120-transfer snapshot is tried, for these three patterns
  // and three seeds.
  for (const Pattern pattern : {Pattern::P2p, Pattern::AllToAll, Pattern::Halo}) {
    for (const std::uint64_t seed : {1ULL, 2ULL, 3ULL}) {
      const auto snapshot = generate_snapshot(GeneratorOptions{pattern, 32, 1, 120, seed});
      ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
      const auto& problem = snapshot->phases.front();
      const auto topology = *exchange::Topology::m72_prefix(snapshot->tile_count);
      const auto pending = *codegen::pending_from_problem(problem, snapshot->tile_count);
      const auto configuration = *codegen::receive_configuration(pending, snapshot->tile_count);
      // Built directly from the topology prefix, the pending transfers and the receive
      // configuration, so the greedy schedule and the wave order are placed under the same
      // context.
      const codegen::PhaseContext context{
          topology, pending, configuration.incoming_bases, configuration.receive_counts, snapshot->tile_count,
          nullptr,  nullptr};
      const auto greedy = codegen::materialize_greedy_schedule(context);
      ASSERT_TRUE(greedy.has_value());
      // The wave order is derived from the greedy order; a phase with no wave order is skipped and
      // is not counted as tried.
      const auto waves =
          codegen::order::point_to_point_matching_wave_order(pending, snapshot->tile_count, greedy->order);
      if (!waves) continue;
      ++tried;
      const auto candidate =
          codegen::materialize_schedule_order(context, *waves, codegen::AlignmentValidation::Deferred);
      // Accepted only when strictly shorter than the greedy horizon; a failed materialization
      // counts as not accepted.
      if (candidate && candidate->horizon < greedy->horizon) ++accepted;
    }
  }
  std::printf("matchingWaveOrders=%zu accepted=%zu\n", tried, accepted);
  // At least one of the nine tried phases must favour the wave order.
  EXPECT_GT(accepted, 0U);
}

}  // namespace
}  // namespace oxu::snapshot_gen
