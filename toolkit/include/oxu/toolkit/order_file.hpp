#pragma once
// The order file: JSON Lines, one object per explored phase, holding the
// order in which its best schedule places the transfers.
//
//   {"snapshot": "run.json", "phase": 0, "tileCount": 1472, "repeatAware": true,
//    "horizonCycles": 12345, "alignmentValidation": "deferred", "order": [3, 0, 2, 1]}
//                                                              (one line)
//
// `order` lists transfer indices (the phase's transfers in snapshot order)
// in placement order; `repeatAware` is false for a run with
// --first-iteration-only; `alignmentValidation` says how the order is
// placed: "deferred" (the programs are checked once finished, as the
// neighbourhood improvement places candidates; the value assumed when the
// key is absent) or "incremental" (every offset is validated, as the
// scheduler's retry places a greedy schedule). Any program that places
// transfers by the scheduler's rules can replay it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/toolkit/error_report.hpp"

namespace oxu::toolkit {

struct OrderRecord {
  std::string snapshot;
  std::uint32_t phase = 0;
  std::uint32_t tile_count = 0;
  bool repeat_aware = true;
  std::uint32_t horizon_cycles = 0;
  codegen::AlignmentValidation validation = codegen::AlignmentValidation::Deferred;
  std::vector<std::size_t> order;
  friend bool operator==(const OrderRecord&, const OrderRecord&) = default;
};

// One line of the file, with its line feed.
[[nodiscard]] std::string order_line(const OrderRecord& record);

// A fault of the file, with the number of the line it is on (from 1).
struct OrderFileError {
  std::size_t line = 0;
  std::string what;
};

// Every record of the file's text, in file order; blank lines are skipped.
[[nodiscard]] std::expected<std::vector<OrderRecord>, OrderFileError> parse_order_file(std::string_view text);

// Reads and parses an order file: "open {path}" or "read {path}" with the
// system's cause, or "{path} line {n}: {fault}".
[[nodiscard]] std::expected<std::vector<OrderRecord>, ToolError> read_order_file(const std::string& path);

// Whether a record fits the snapshot phase it is replayed on: the same tile
// count, the same Repeat setting (`repeat_aware` is false with
// --first-iteration-only) and one entry per transfer of the phase. The
// fault, when it does not.
[[nodiscard]] std::expected<void, std::string> check_order_fits(const OrderRecord& record, std::uint32_t tile_count,
                                                                bool repeat_aware, std::size_t transfers);

}  // namespace oxu::toolkit
