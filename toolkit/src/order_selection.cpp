/*
 * Matches order records to the phases a run places. select_orders indexes the selected problems by
 * phase and rejects duplicate records. When no phases were chosen, it also rejects records for
 * phases the snapshot lacks. It then walks the selected phases in snapshot order and checks that
 * each record fits. check_replayed_horizon requires a replayed order to end at its recorded
 * horizon. Errors name the file, record number and phase.
 */
#include "oxu/toolkit/order_selection.hpp"

#include <map>

#include <fmt/format.h>

namespace oxu::toolkit {

ToolError record_error(const std::string& path, std::size_t number, std::uint32_t phase, const std::string& what) {
  return message_error(fmt::format("{} record {} (phase {}): {}", path, number, phase, what));
}

ToolError record_error(const std::string& path, const OrderReplay& replay, const std::string& what) {
  return record_error(path, replay.number, replay.record->phase, what);
}

std::expected<std::vector<OrderReplay>, ToolError> select_orders(const std::string& path,
                                                                 std::span<const OrderRecord> records,
                                                                 const SelectedPhases& selected, const OrderRun& run) {
  std::map<std::uint32_t, const codegen::ExchangeScheduleProblem*> problems;
  for (const codegen::ExchangeScheduleProblem& problem : selected) problems.emplace(problem.phase, &problem);

  // Record numbers by phase, the file read in order so that the second
  // record of a phase is the one named.
  std::map<std::uint32_t, std::size_t> numbers;
  // Record numbers are 1-based, matching the messages, and index records[number - 1].
  for (std::size_t number = 1; number <= records.size(); ++number) {
    const OrderRecord& record = records[number - 1];
    const auto [first, added] = numbers.emplace(record.phase, number);
    if (!added) {
      return std::unexpected(record_error(path, number, record.phase,
                                          fmt::format("record {} is already the phase's order", first->second)));
    }
    // When phases were chosen, records for other phases are not checked against the snapshot, but
    // duplicates are refused in either case.
    if (!run.phases_chosen && !problems.contains(record.phase)) {
      return std::unexpected(record_error(path, number, record.phase, "the snapshot has no such phase"));
    }
  }

  std::vector<OrderReplay> replays;
  for (const codegen::ExchangeScheduleProblem& problem : selected) {
    const auto found = numbers.find(problem.phase);
    if (found == numbers.end()) {
      // A missing order is an error only when phases were chosen; otherwise the phase is skipped.
      if (run.phases_chosen) {
        return std::unexpected(message_error(fmt::format("{} has no order for phase {}", path, problem.phase)));
      }
      continue;
    }
    // The replay points into records and selected, so both must outlive the returned vector.
    const OrderReplay replay{.number = found->second, .record = &records[found->second - 1], .problem = &problem};
    if (const auto fits =
            check_order_fits(*replay.record, run.tile_count, run.repeat_aware, problem.transfers.size());
        !fits) {
      return std::unexpected(record_error(path, replay, fits.error()));
    }
    replays.push_back(replay);
  }
  // This is reached when no selected phase has a record, including an empty file.
  if (replays.empty()) return std::unexpected(message_error(fmt::format("{} holds no order", path)));
  return replays;
}

std::expected<void, ToolError> check_replayed_horizon(const std::string& path, const OrderReplay& replay,
                                                      std::uint32_t horizon_cycles) {
  if (horizon_cycles == replay.record->horizon_cycles) return {};
  return std::unexpected(record_error(path, replay,
                                      fmt::format("placed again it ends at {} cycles, not at the recorded {}",
                                                  horizon_cycles, replay.record->horizon_cycles)));
}

}  // namespace oxu::toolkit
