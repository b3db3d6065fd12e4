#pragma once
// Which records of an order file a run places again, and the checks every
// record passes. oxu-explore --replay and oxu-trace --order both take their
// records from here, so that they accept and refuse the same files with the
// same messages.
//
// Without --phase a run places every record of the file, each in the
// snapshot phase it names (a phase the file has no record for is left
// out); with --phase it places the records of the selected phases, each of
// which must have one (records of other phases are left alone). A phase
// has at most one record. A record placed must fit its phase (tile count,
// Repeat setting, one entry per transfer) before anything is placed, and,
// once placed, end at its recorded horizon.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "oxu/codegen/snapshot.hpp"
#include "oxu/toolkit/error_report.hpp"
#include "oxu/toolkit/order_file.hpp"
#include "oxu/toolkit/snapshot_input.hpp"

namespace oxu::toolkit {

// A record to place and the snapshot phase it is placed in.
struct OrderReplay {
  std::size_t number = 0;  // of the record in the file, from 1
  const OrderRecord* record = nullptr;
  const codegen::ExchangeScheduleProblem* problem = nullptr;
};

// How the run was asked to read the snapshot.
struct OrderRun {
  std::uint32_t tile_count = 0;
  bool repeat_aware = true;     // false with --first-iteration-only
  bool phases_chosen = false;   // --phase was given
};

// The records of `records` (read from `path`) that the run places, in the
// order of `selected`. A fault is "{path} has no order for phase {id}",
// "{path} holds no order" or the record's fault as record_error words it.
[[nodiscard]] std::expected<std::vector<OrderReplay>, ToolError> select_orders(const std::string& path,
                                                                               std::span<const OrderRecord> records,
                                                                               const SelectedPhases& selected,
                                                                               const OrderRun& run);

// "{path} record {number} (phase {id}): {what}".
[[nodiscard]] ToolError record_error(const std::string& path, std::size_t number, std::uint32_t phase,
                                     const std::string& what);
[[nodiscard]] ToolError record_error(const std::string& path, const OrderReplay& replay, const std::string& what);

// Whether the record, placed again, ended where it says it does.
[[nodiscard]] std::expected<void, ToolError> check_replayed_horizon(const std::string& path, const OrderReplay& replay,
                                                                    std::uint32_t horizon_cycles);

}  // namespace oxu::toolkit
