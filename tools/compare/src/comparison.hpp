#pragma once
// Two runs matched phase by phase.
//
// Phases are matched by (snapshot key, phase ID). A snapshot both runs
// know must have the same tile count in both: a different chip is a
// different problem, not a change. The matched phases are ordered worst
// first: the largest horizon increase in percent, then in cycles, then by
// snapshot and phase. Beside the phases, the comparison holds which
// snapshots each run covers and how their jobs ended (coverage.hpp).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "coverage.hpp"
#include "ratio_interval.hpp"
#include "oxu/toolkit/error_report.hpp"
#include "run_model.hpp"

namespace oxu::compare {

struct PhaseChange {
  PhaseKey key{};
  PhaseMetrics before{};
  PhaseMetrics after{};
  std::int64_t horizon_change_cycles = 0;
  std::optional<double> horizon_change_percent{};  // none when the baseline horizon is 0
  std::optional<double> time_ratio{};              // median scheduling time after/before; none when before is 0
  bool time_ratio_single_sample = false;           // a time ratio from a single timed run on one side or both
};

// A geometric mean of ratios and the number of phases it covers; no mean
// when no phase qualifies.
struct RatioMean {
  std::optional<double> mean{};
  std::size_t phases = 0;
};

struct Summary {
  std::size_t better = 0;  // horizon shorter
  std::size_t worse = 0;   // horizon longer
  std::size_t unchanged = 0;
  RatioMean horizon_ratio{};                  // over matched phases with a nonzero baseline horizon
  RatioMean time_ratio{};                     // over matched phases with both median times nonzero
  std::optional<RatioInterval> time_ratio_interval{};  // 95 % interval of time_ratio (ratio_interval.hpp)
  std::size_t single_sample_time_ratios = 0;  // of the time ratio's phases, those timed by a single run
};

struct RunHeading {
  std::string file{};
  RepeatAware repeat_aware = RepeatAware::True;
  std::optional<CountRange> warmup{};
  std::optional<CountRange> iterations{};
};

// A snapshot both runs scheduled, with other settings in each.
struct SettingsChange {
  std::string snapshot{};
  bool repeat_aware_before = true;
  bool repeat_aware_after = true;
};

struct Comparison {
  RunHeading baseline{};
  RunHeading current{};
  std::vector<PhaseChange> phases{};         // worst first
  std::vector<PhaseKey> only_in_baseline{};  // snapshot, then phase order
  std::vector<PhaseKey> only_in_current{};
  std::size_t missing_with_failure = 0;  // of only_in_baseline, in snapshots that failed in the current run
  Coverage coverage{};
  std::vector<SettingsChange> settings_differ{};  // snapshot key order
  Summary summary{};
};

[[nodiscard]] std::expected<Comparison, toolkit::ToolError> compare_runs(const RunFile& baseline,
                                                                        const RunFile& current);

// The geometric mean of positive or zero ratios (a zero ratio makes it 0).
[[nodiscard]] RatioMean geometric_mean(const std::vector<double>& ratios);

}  // namespace oxu::compare
