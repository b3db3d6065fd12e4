#pragma once
// What one file of oxu-tests output says: the snapshots it ran, with their
// tile counts and repeat-aware flags, the metrics of every phase, keyed by
// (snapshot key, phase ID), and, for a merged corpus file, how each
// snapshot's job ended.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "oxu/toolkit/outcome_line.hpp"

namespace oxu::compare {

// The metrics line of one phase, every field as the bench printed it.
struct PhaseMetrics {
  std::int64_t transfers = 0;
  std::int64_t destinations = 0;
  std::int64_t initial_horizon_cycles = 0;
  std::int64_t horizon_cycles = 0;
  std::int64_t endpoint_lower_bound_cycles = 0;
  std::int64_t lower_bound_gap_cycles = 0;
  std::int64_t neighborhood_improvements = 0;
  std::int64_t row_words = 0;
  std::int64_t maximum_row_words = 0;
  double schedule_codegen_min_ms = 0;
  double schedule_codegen_median_ms = 0;
  double schedule_codegen_p95_ms = 0;
  double schedule_codegen_max_ms = 0;
  double validation_median_ms = 0;
};

// How the times of a phase were taken: the warmup and timed runs of the
// header its metrics line belongs to.
struct Timing {
  std::int64_t warmup = 0;
  std::int64_t iterations = 0;

  // Fewer than two timed runs: the median is one noisy sample.
  [[nodiscard]] bool single_sample() const { return iterations < 2; }
};

struct PhaseRun {
  PhaseMetrics metrics{};
  Timing timing{};
};

// A phase of a snapshot; ordered by snapshot key (bytewise), then phase ID.
struct PhaseKey {
  std::string snapshot{};
  std::uint32_t phase = 0;

  friend auto operator<=>(const PhaseKey&, const PhaseKey&) = default;
};

// Whether the runs of one file scheduled with repeat-aware hazards; Unknown
// for a file without headers (every snapshot of its corpus failed).
enum class RepeatAware { True, False, Mixed, Unknown };

// The smallest and largest of a count over a file's headers.
struct CountRange {
  std::int64_t min = 0;
  std::int64_t max = 0;

  friend bool operator==(const CountRange&, const CountRange&) = default;
};

// How a corpus snapshot's job ended, from its outcome line.
using toolkit::Outcome;
using toolkit::SnapshotOutcome;

struct RunFile {
  std::string name{};                           // the file read
  std::map<std::string, std::int64_t> tiles{};  // tile count of every snapshot with a header
  RepeatAware repeat_aware = RepeatAware::Unknown;
  std::map<std::string, bool> repeat_aware_snapshots{};  // each snapshot's repeatAware, from its (last) header
  std::optional<CountRange> warmup{};                    // over the headers; none without headers
  std::optional<CountRange> iterations{};
  std::map<std::string, SnapshotOutcome> outcomes{};  // every snapshot with an outcome line
  std::map<PhaseKey, PhaseRun> phases{};
};

}  // namespace oxu::compare
