/*
 * Replays an order file against the snapshot. It reads the records, loads the snapshot with the
 * same iteration setting, selects the phases, and has select_orders match every record to a phase
 * before anything is placed. Each order is then placed with its recorded validation and its
 * horizon is confirmed. A PASS line or, with --bench-lines, a metrics line is printed per phase.
 * Bench mode adds a header first and the total time last.
 */
#include "order_replay.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "checked_placement.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/metrics_line.hpp"
#include "oxu/toolkit/order_file.hpp"
#include "oxu/toolkit/order_selection.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/schedule_metrics.hpp"
#include "oxu/toolkit/snapshot_input.hpp"

namespace oxu::explore {
namespace {

using toolkit::Metric;
using toolkit::OrderRecord;
using toolkit::ToolError;

double milliseconds(std::chrono::nanoseconds elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The bench's metrics line of a replayed schedule: one timed run.
std::string metrics_line(const codegen::ExchangeScheduleProblem& problem, const CheckedPlacement& checked) {
  // With one timed placement, its time fills min, median, p95 and max alike, and the one check
  // time is the validation median.
  toolkit::MetricValues values = toolkit::schedule_counts(problem, checked.phase);
  const double placing = milliseconds(checked.placing);
  values.set<Metric::ScheduleCodegenMinMs>(placing);
  values.set<Metric::ScheduleCodegenMedianMs>(placing);
  values.set<Metric::ScheduleCodegenP95Ms>(placing);
  values.set<Metric::ScheduleCodegenMaxMs>(placing);
  values.set<Metric::ValidationMedianMs>(milliseconds(checked.checking));
  fmt::memory_buffer line;
  toolkit::append_metrics_line(line, problem.phase, values);
  line.push_back('\n');
  return std::string(line.data(), line.size());
}

}  // namespace

std::expected<void, ToolError> replay_orders(const ExploreArguments& arguments, std::FILE* standard_output) {
  const std::string& path = *arguments.replay;
  OXU_TRY_ASSIGN(const std::vector<OrderRecord> records, toolkit::read_order_file(path));
  OXU_TRY_ASSIGN(const codegen::ExchangeScheduleSnapshot snapshot,
                 toolkit::load_valid_snapshot(arguments.snapshot, arguments.first_iteration_only));
  OXU_TRY_ASSIGN(const toolkit::SelectedPhases selected, toolkit::select_phases(snapshot, arguments.phases));
  // Every record is checked against the snapshot before anything is placed.
  OXU_TRY_ASSIGN(const std::vector<toolkit::OrderReplay> replays,
                 toolkit::select_orders(path, records, selected,
                                        toolkit::OrderRun{.tile_count = snapshot.tile_count,
                                                          .repeat_aware = !arguments.first_iteration_only,
                                                          .phases_chosen = !arguments.phases.empty()}));

  toolkit::Output out(standard_output);
  // Started before the header, so totalMs covers every placement, check and write.
  const auto started = std::chrono::steady_clock::now();
  if (arguments.bench_lines) {
    OXU_TRY(out.print("snapshot={} tiles={} phases={} warmup=0 iterations=1 repeatAware={}\n",
                      arguments.snapshot.native(), snapshot.tile_count, replays.size(),
                      !arguments.first_iteration_only));
    OXU_TRY(out.flush());
  }
  for (const toolkit::OrderReplay& replay : replays) {
    const OrderRecord& record = *replay.record;
    const auto checked = checked_placement(snapshot.tile_count, *replay.problem, record.order, record.validation);
    // The placement error is prefixed with the file and record it came from.
    if (!checked) return std::unexpected(toolkit::record_error(path, replay, checked.error().message()));
    const std::uint32_t horizon = checked->phase.horizon_cycles;
    // The horizon placed now must equal the recorded one, or the replay fails here.
    OXU_TRY(toolkit::check_replayed_horizon(path, replay, horizon));
    if (arguments.bench_lines) {
      OXU_TRY(out.write(metrics_line(*replay.problem, *checked)));
    } else {
      OXU_TRY(out.print("phase={} transfers={} horizonCycles={} replay=PASS\n", record.phase,
                        replay.problem->transfers.size(), horizon));
    }
    OXU_TRY(out.flush());
  }
  if (arguments.bench_lines) {
    OXU_TRY(out.print("totalMs={:.3f}\n", milliseconds(std::chrono::steady_clock::now() - started)));
  }
  return out.flush();
}

}  // namespace oxu::explore
