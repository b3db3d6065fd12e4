#include "order_replay.hpp"

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "checked_placement.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/metrics_line.hpp"
#include "oxu/toolkit/order_file.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/schedule_metrics.hpp"
#include "oxu/toolkit/snapshot_input.hpp"

namespace oxu::explore {
namespace {

using toolkit::Metric;
using toolkit::message_error;
using toolkit::OrderRecord;
using toolkit::ToolError;

// A fault of the order file's record `number` (from 1).
std::unexpected<ToolError> record_fault(const std::string& path, std::size_t number, const OrderRecord& record,
                                        const std::string& what) {
  return std::unexpected(
      toolkit::message_error(fmt::format("{} record {} (phase {}): {}", path, number, record.phase, what)));
}

double milliseconds(std::chrono::nanoseconds elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The bench's metrics line of a replayed schedule: one timed run.
std::string metrics_line(const codegen::ExchangeScheduleProblem& problem, const CheckedPlacement& checked) {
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
  std::map<std::uint32_t, const codegen::ExchangeScheduleProblem*> by_id;
  for (const codegen::ExchangeScheduleProblem& problem : selected) by_id.emplace(problem.phase, &problem);

  // Every record is checked against the snapshot before anything is placed.
  struct Replay {
    std::size_t number;  // of the record, from 1
    const OrderRecord* record;
    const codegen::ExchangeScheduleProblem* problem;
  };
  std::vector<Replay> replays;
  for (std::size_t number = 1; number <= records.size(); ++number) {
    const OrderRecord& record = records[number - 1];
    const auto fault = [&](const std::string& what) { return record_fault(path, number, record, what); };
    const auto found = by_id.find(record.phase);
    if (found == by_id.end()) {
      if (arguments.phases.empty()) return fault("the snapshot has no such phase");
      continue;  // not selected
    }
    if (const auto fits = toolkit::check_order_fits(record, snapshot.tile_count, !arguments.first_iteration_only,
                                                    found->second->transfers.size());
        !fits) {
      return fault(fits.error());
    }
    replays.push_back(Replay{number, &record, found->second});
  }

  toolkit::Output out(standard_output);
  const auto started = std::chrono::steady_clock::now();
  if (arguments.bench_lines) {
    OXU_TRY(out.print("snapshot={} tiles={} phases={} warmup=0 iterations=1 repeatAware={}\n",
                      arguments.snapshot.native(), snapshot.tile_count, replays.size(),
                      !arguments.first_iteration_only));
    OXU_TRY(out.flush());
  }
  for (const Replay& replay : replays) {
    const OrderRecord& record = *replay.record;
    const auto fault = [&](const std::string& what) { return record_fault(path, replay.number, record, what); };
    const auto checked = checked_placement(snapshot.tile_count, *replay.problem, record.order, record.validation);
    if (!checked) return fault(checked.error().message());
    const std::uint32_t horizon = checked->phase.horizon_cycles;
    if (horizon != record.horizon_cycles) {
      return fault(fmt::format("placed again it ends at {} cycles, not at the recorded {}", horizon,
                               record.horizon_cycles));
    }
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
