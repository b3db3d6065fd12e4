/*
 * Replays one phase of the snapshot. Untimed warm-up runs come first, then timed runs that measure
 * the scheduler and the invariant checker separately and compare each output with the first. The
 * first timed run's result can be dumped for one logical tile. The last run prints the phase's
 * metrics line from the sorted durations. percentile_position and duration_milliseconds are
 * exported so that the tests can pin their arithmetic.
 */
#include "phase_replay.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "oxu/codegen/invariant_checker.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/exchange/diagnostic/plan_program.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/metrics_line.hpp"
#include "oxu/toolkit/schedule_metrics.hpp"

namespace oxu::bench {
namespace {

using codegen::ExchangeActivity;
using codegen::ExchangeScheduleProblem;
using codegen::PhysicalExchangePhase;
using toolkit::Metric;
using toolkit::message_error;
using Clock = std::chrono::steady_clock;

// Room reserved up front for the durations of one phase; more runs than
// this grow the vectors between timed regions, never inside one.
constexpr std::size_t kReservedRuns = 65536;

// Prints one line per activity of the tile, then the program as decoded by the exchange
// diagnostic. A tile beyond either programs or activities is an error, not a skip, so a wrong
// --dump-tile ends the run.
std::expected<void, toolkit::ToolError> dump_tile(std::uint32_t phase_id, std::size_t tile, const PhysicalExchangePhase& result,
                                          toolkit::Output& out) {
  if (tile >= result.programs.size() || tile >= result.activities.size()) {
    return std::unexpected(message_error(fmt::format("logical tile {} is out of range", tile)));
  }
  for (const ExchangeActivity& activity : result.activities[tile]) {
    OXU_TRY(out.print("phase={} logicalTile={} transfer={} {} cycles={}..{} memoryEnd={} address=0x{:x} words={}\n",
                      phase_id, tile, activity.transfer, codegen::activity_kind_name(activity.kind),
                      activity.start_cycle, activity.end_cycle, activity.memory_end_cycle, activity.address,
                      activity.words));
  }
  const auto diagnostic = exchange::diagnostic::diagnose_plan_program(result.programs[tile], std::nullopt);
  if (!diagnostic) return std::unexpected(message_error(diagnostic.error().message()));
  OXU_TRY(out.print("phase={} logicalTile={}\n{}\n", phase_id, tile, diagnostic->render()));
  return out.flush();
}

// Durations are taken by value so they can be sorted in place, and the caller moves them in. Min
// and max are the ends of the sorted list, and the median and p95 come through
// percentile_position. Both vectors must be non-empty. This holds because replay_phase calls this
// only after a run has pushed both times.
std::expected<void, toolkit::ToolError> print_metrics(const ExchangeScheduleProblem& problem,
                                              const PhysicalExchangePhase& result,
                                              std::vector<std::chrono::nanoseconds> schedule_times,
                                              std::vector<std::chrono::nanoseconds> validation_times, toolkit::Output& out) {
  std::sort(schedule_times.begin(), schedule_times.end());
  std::sort(validation_times.begin(), validation_times.end());
  const auto at = [](const std::vector<std::chrono::nanoseconds>& sorted, std::size_t percent) {
    return duration_milliseconds(sorted[percentile_position(sorted.size(), percent)]);
  };
  toolkit::MetricValues values = toolkit::schedule_counts(problem, result);
  values.set<Metric::ScheduleCodegenMinMs>(duration_milliseconds(schedule_times.front()));
  values.set<Metric::ScheduleCodegenMedianMs>(at(schedule_times, 50));
  values.set<Metric::ScheduleCodegenP95Ms>(at(schedule_times, 95));
  values.set<Metric::ScheduleCodegenMaxMs>(duration_milliseconds(schedule_times.back()));
  values.set<Metric::ValidationMedianMs>(at(validation_times, 50));
  fmt::memory_buffer line;
  toolkit::append_metrics_line(line, problem.phase, values);
  line.push_back('\n');
  OXU_TRY(out.write(std::string_view(line.data(), line.size())));
  return out.flush();
}

}  // namespace

// Example: count 10 and percent 95 give product 950, rank 9 + 1 = 10, position 9. Count 10 and
// percent 50 give rank 5, position 4. The min() keeps the rank within count when percent exceeds
// 100, and count 0 gives position 0.
std::size_t percentile_position(std::size_t count, std::size_t percent) {
  const std::size_t product = count * percent;
  std::size_t rank = product / 100 + (product % 100 != 0 ? 1 : 0);
  rank = std::min(rank, count);
  return rank == 0 ? 0 : rank - 1;
}

// Splitting off the whole seconds keeps the fractional part small before it is converted to
// double. Example: 2 s + 250,000,000 ns gives (2 + 0.25) * 1000 = 2250.
double duration_milliseconds(std::chrono::nanoseconds elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = elapsed - seconds;
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

std::expected<void, toolkit::ToolError> replay_phase(std::uint16_t tile_count, const ExchangeScheduleProblem& problem,
                                             const Arguments& arguments, toolkit::Output& out) {
  // Warm-up results are validated but neither kept nor compared.
  for (std::size_t run = 0; run < arguments.warmup; ++run) {
    const auto result = codegen::schedule_exchange_problem(tile_count, problem);
    if (!result) return std::unexpected(message_error(result.error().message()));
    const auto checked = codegen::validate_exchange_schedule(tile_count, problem, *result);
    if (!checked) return std::unexpected(message_error(checked.error().message()));
  }

  std::vector<std::chrono::nanoseconds> schedule_times;
  std::vector<std::chrono::nanoseconds> validation_times;
  // Capped at kReservedRuns so that a huge --iterations value does not reserve memory up front.
  schedule_times.reserve(std::min(arguments.iterations, kReservedRuns));
  validation_times.reserve(std::min(arguments.iterations, kReservedRuns));
  // The first timed run's result; later runs must reproduce its output.
  std::optional<PhysicalExchangePhase> reference;

  // Runs count from 1 so that the last-run check below compares with iterations directly.
  for (std::size_t run = 1; run <= arguments.iterations; ++run) {
    const auto scheduled_at = Clock::now();
    auto result = codegen::schedule_exchange_problem(tile_count, problem);
    // The clock stops right after the call, before any error handling, so only the scheduler is
    // measured.
    schedule_times.push_back(Clock::now() - scheduled_at);
    if (!result) return std::unexpected(message_error(result.error().message()));

    const auto validated_at = Clock::now();
    const auto checked = codegen::validate_exchange_schedule(tile_count, problem, *result);
    validation_times.push_back(Clock::now() - validated_at);
    if (!checked) return std::unexpected(message_error(checked.error().message()));

    if (!reference) {
      // The first result is copied as the reference. Each later run is compared with
      // first_output_difference, and any difference ends the run.
      reference = *result;
    } else if (codegen::first_output_difference(*reference, *result)) {
      return std::unexpected(message_error(
          fmt::format("phase {} scheduler/codegen output changed between identical runs", problem.phase)));
    }
    // The dump runs after both clocks have stopped for this run, so it is never timed.
    if (run == 1 && arguments.dump_tile) {
      OXU_TRY(dump_tile(problem.phase, *arguments.dump_tile, *result, out));
    }
    // The last run returns from inside the loop. The trailing return is reached only when
    // iterations is 0.
    if (run == arguments.iterations) {
      return print_metrics(problem, *result, std::move(schedule_times), std::move(validation_times), out);
    }
  }
  return {};
}

}  // namespace oxu::bench
