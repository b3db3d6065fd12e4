/*
 * Compares two runs at snapshot level, using each run's tiles (snapshots with a header) and
 * outcomes (snapshots with an outcome line). compare_coverage builds a Coverage from independent
 * helpers: set differences of the covered snapshots, each run's failures, fingerprint changes, and
 * snapshots that replayed in the baseline but failed in the current run. missing_with_failure is
 * separate and counts missing baseline phases whose snapshot failed in the current run. Neither
 * function changes the runs.
 */
#include "coverage.hpp"

#include <algorithm>
#include <iterator>
#include <set>

namespace oxu::compare {
namespace {

// A snapshot counts once, whether it has a header, an outcome line or both. A failed job with no
// header is still covered.
std::set<std::string> covered(const RunFile& run) {
  std::set<std::string> snapshots;
  for (const auto& [snapshot, tiles] : run.tiles) snapshots.insert(snapshot);
  for (const auto& [snapshot, outcome] : run.outcomes) snapshots.insert(snapshot);
  return snapshots;
}

// set_difference needs sorted inputs, which std::set provides, and its output is sorted too.
std::vector<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::ranges::set_difference(a, b, std::back_inserter(out));
  return out;
}

std::vector<SnapshotFailure> failures(const RunFile& run) {
  std::vector<SnapshotFailure> out;
  for (const auto& [snapshot, outcome] : run.outcomes) {
    if (outcome.failed()) out.push_back({.snapshot = snapshot, .outcome = outcome});
  }
  return out;
}

// A snapshot absent from the current run, or without a fingerprint on either side, is skipped
// rather than reported. The byte counts are copied as they stand, even when absent.
std::vector<ContentChange> content_changes(const RunFile& baseline, const RunFile& current) {
  std::vector<ContentChange> out;
  for (const auto& [snapshot, before] : baseline.outcomes) {
    const auto after = current.outcomes.find(snapshot);
    if (after == current.outcomes.end() || !before.sha256 || !after->second.sha256) continue;
    if (*before.sha256 != *after->second.sha256) {
      out.push_back({.snapshot = snapshot, .bytes_before = before.bytes, .bytes_after = after->second.bytes});
    }
  }
  return out;
}

// An outcome line, when there is one, decides: only Ok counts as replayed. Without an outcome
// line, a header counts.
bool replayed(const RunFile& run, const std::string& snapshot) {
  const auto outcome = run.outcomes.find(snapshot);
  if (outcome != run.outcomes.end()) return outcome->second.outcome == Outcome::Ok;
  return run.tiles.contains(snapshot);
}

std::vector<SnapshotFailure> new_failures(const RunFile& baseline, const RunFile& current) {
  std::vector<SnapshotFailure> out;
  for (const auto& [snapshot, outcome] : current.outcomes) {
    // Only Outcome::Failed counts here. A current run that could not run the snapshot or did not
    // finish it is left to the missing-phase checks.
    if (outcome.outcome == Outcome::Failed && replayed(baseline, snapshot)) {
      out.push_back({.snapshot = snapshot, .outcome = outcome});
    }
  }
  return out;
}

}  // namespace

Coverage compare_coverage(const RunFile& baseline, const RunFile& current) {
  const std::set<std::string> before = covered(baseline);
  const std::set<std::string> after = covered(current);
  return Coverage{.only_in_baseline = difference(before, after),
                  .only_in_current = difference(after, before),
                  .content_differs = content_changes(baseline, current),
                  .failed_in_baseline = failures(baseline),
                  .failed_in_current = failures(current),
                  .newly_failed = new_failures(baseline, current)};
}

std::size_t missing_with_failure(const std::vector<PhaseKey>& missing, const RunFile& current) {
  // A snapshot absent from the current run's outcome lines does not count, even though its phases
  // are missing.
  return static_cast<std::size_t>(std::ranges::count_if(missing, [&](const PhaseKey& key) {
    const auto outcome = current.outcomes.find(key.snapshot);
    return outcome != current.outcomes.end() && outcome->second.failed();
  }));
}

}  // namespace oxu::compare
