#pragma once
// What one file of oxu-tests output says: the snapshots it ran, with their
// tile counts and repeat-aware flags, and the metrics of every phase, keyed
// by (snapshot path, phase ID).

#include <compare>
#include <cstdint>
#include <map>
#include <string>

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

// A phase of a snapshot; ordered by path (bytewise), then phase ID.
struct PhaseKey {
  std::string snapshot{};
  std::uint32_t phase = 0;

  friend auto operator<=>(const PhaseKey&, const PhaseKey&) = default;
};

// Whether the runs of one file scheduled with repeat-aware hazards.
enum class RepeatAware { True, False, Mixed };

struct RunFile {
  std::string name{};                           // the file as given on the command line
  std::map<std::string, std::int64_t> tiles{};  // tile count of every snapshot with a header
  RepeatAware repeat_aware = RepeatAware::True;
  std::map<PhaseKey, PhaseMetrics> phases{};
};

}  // namespace oxu::compare
