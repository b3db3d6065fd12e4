/*
 * Validates a decoded exchange schedule snapshot and stops at the first failure with an
 * invalid-snapshot error. It checks the schema version first, then the tile count against the M72
 * topology, then each phase in list order for a unique phase number and in-range transfers.
 * keep_first_iterations separately trims every transfer's source address list down to its first
 * entry.
 */
#include <set>

#include <fmt/format.h>

#include "oxu/codegen/pending_transfer.hpp"
#include "oxu/codegen/snapshot.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/exchange/topology.hpp"

namespace oxu::codegen {

std::expected<void, ExchangeLoweringError> check_tile_count(std::uint16_t tile_count) {
  // Accepts 1..kM72TileCount inclusive, so zero fails; the tests accept 1472 and reject 1473.
  if (tile_count < 1 || tile_count > exchange::kM72TileCount) {
    return std::unexpected(
        ExchangeLoweringError::invalid_snapshot(fmt::format("tile count {} is outside the M72 topology", tile_count)));
  }
  return {};
}

std::expected<void, ExchangeLoweringError> ExchangeScheduleSnapshot::validate() const {
  // Checked before the tile count, so a snapshot with both wrong reports only the schema.
  if (schema_version != kSnapshotSchemaVersion) {
    return std::unexpected(ExchangeLoweringError::invalid_snapshot(
        fmt::format("unsupported schema version {} (expected {})", schema_version, kSnapshotSchemaVersion)));
  }
  OXU_TRY(check_tile_count(tile_count));
  std::set<std::uint32_t> seen_phases;
  for (const ExchangeScheduleProblem& problem : phases) {
    // A repeated phase fails before its own transfers are checked, while earlier phases' transfers
    // have already passed, so the first error in list order wins.
    if (!seen_phases.insert(problem.phase).second) {
      return std::unexpected(ExchangeLoweringError::invalid_snapshot(fmt::format("duplicate phase {}", problem.phase)));
    }
    OXU_TRY(check_problem_transfers(problem, tile_count));
  }
  return {};
}

void ExchangeScheduleSnapshot::keep_first_iterations() {
  for (ExchangeScheduleProblem& phase : phases) {
    for (ExchangeScheduleTransfer& transfer : phase.transfers) {
      auto& addresses = transfer.source_addresses;
      // Keeps element 0 only; empty or single-entry lists are left as they are.
      if (addresses.size() > 1) addresses.erase(addresses.begin() + 1, addresses.end());
    }
  }
}

}  // namespace oxu::codegen
