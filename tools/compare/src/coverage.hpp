#pragma once
// Which snapshots two runs cover, and how their jobs ended.
//
// A run covers every snapshot it has a header or an outcome line for; a
// snapshot that failed or did not finish is covered, but its phases without
// a metrics line are missing. Where both runs fingerprinted a snapshot
// (SHA-256 in its outcome line) and the fingerprints differ, the two runs
// did not read the same file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run_model.hpp"

namespace oxu::compare {

struct SnapshotFailure {
  std::string snapshot{};
  SnapshotOutcome outcome{};
};

struct ContentChange {
  std::string snapshot{};
  std::optional<std::int64_t> bytes_before{};
  std::optional<std::int64_t> bytes_after{};
};

// Every list in snapshot key order.
struct Coverage {
  std::vector<std::string> only_in_baseline{};  // snapshots the current run does not cover
  std::vector<std::string> only_in_current{};
  std::vector<ContentChange> content_differs{};
  std::vector<SnapshotFailure> failed_in_baseline{};  // failed or unfinished
  std::vector<SnapshotFailure> failed_in_current{};
  // Snapshots that replayed in the baseline (outcome ok, or a header
  // without an outcome line) and that the bench failed in the current run.
  std::vector<SnapshotFailure> newly_failed{};
};

[[nodiscard]] Coverage compare_coverage(const RunFile& baseline, const RunFile& current);

// How many of `missing` (baseline phases the current run lacks) belong to
// snapshots that failed or did not finish in the current run.
[[nodiscard]] std::size_t missing_with_failure(const std::vector<PhaseKey>& missing, const RunFile& current);

}  // namespace oxu::compare
