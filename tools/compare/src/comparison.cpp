/*
 * Matches two runs phase by phase. compare_runs first rejects snapshots whose tile counts differ,
 * then pairs phases by key, lists the keys found in one run only, sorts the pairs worst horizon
 * first, and summarises them as counts, geometric means of horizon and time ratios, and an
 * interval of the time mean. The missing phases of failed snapshots, the coverage and the
 * snapshots whose repeat-aware setting changed are recorded last.
 */
#include "comparison.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace oxu::compare {
namespace {

std::expected<void, toolkit::ToolError> check_tiles(const RunFile& baseline, const RunFile& current) {
  // Only snapshots present in both runs are checked; a snapshot absent from the current run is no
  // error here.
  for (const auto& [snapshot, tiles] : baseline.tiles) {
    const auto other = current.tiles.find(snapshot);
    if (other != current.tiles.end() && other->second != tiles) {
      return std::unexpected(
          toolkit::message_error(fmt::format("snapshot {} has {} tiles in {} but {} tiles in {}", snapshot, tiles,
                                           baseline.name, other->second, current.name)));
    }
  }
  return {};
}

PhaseChange phase_change(const PhaseKey& key, const PhaseRun& before_run, const PhaseRun& after_run) {
  const PhaseMetrics& before = before_run.metrics;
  const PhaseMetrics& after = after_run.metrics;
  PhaseChange change{.key = key, .before = before, .after = after};
  // Both horizons lie in 0..=i64 max, so their difference fits.
  change.horizon_change_cycles = after.horizon_cycles - before.horizon_cycles;
  // A zero baseline horizon leaves the percent empty; ordering_percent then treats any growth as
  // unbounded.
  if (before.horizon_cycles != 0) {
    change.horizon_change_percent =
        100.0 * static_cast<double>(change.horizon_change_cycles) / static_cast<double>(before.horizon_cycles);
  }
  // A ratio too large for a double (a tiny baseline time against a huge
  // current one) has no value to show, like a zero baseline.
  if (before.schedule_codegen_median_ms != 0) {
    const double ratio = after.schedule_codegen_median_ms / before.schedule_codegen_median_ms;
    if (std::isfinite(ratio)) change.time_ratio = ratio;
  }
  // Marked only where a ratio exists, so a phase with no time ratio never counts as single-sample.
  change.time_ratio_single_sample =
      change.time_ratio && (before_run.timing.single_sample() || after_run.timing.single_sample());
  return change;
}

// The percent increase used for ordering: a horizon that grew from 0 grew
// without bound.
double ordering_percent(const PhaseChange& change) {
  if (change.horizon_change_percent) return *change.horizon_change_percent;
  // E.g. a horizon from 0 to 5 cycles sorts ahead of every finite increase, while 0 to 0 counts as
  // no change.
  return change.horizon_change_cycles > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

bool worse_first(const PhaseChange& a, const PhaseChange& b) {
  const double percent_a = ordering_percent(a);
  const double percent_b = ordering_percent(b);
  // Larger percent first, e.g. +10 % before +5 %; then more cycles; then the key, so equal changes
  // keep a fixed order.
  if (percent_a != percent_b) return percent_a > percent_b;
  if (a.horizon_change_cycles != b.horizon_change_cycles) return a.horizon_change_cycles > b.horizon_change_cycles;
  return a.key < b.key;
}

// A phase's time ratio with the extremes of its timed runs (a zero
// fastest baseline run allows any slowdown).
TimedRatio timed_ratio(const PhaseChange& change) {
  const PhaseMetrics& before = change.before;
  const PhaseMetrics& after = change.after;
  const auto divide = [](double a, double b) {
    return b == 0 ? std::numeric_limits<double>::infinity() : a / b;
  };
  // lowest is the fastest current run over the slowest baseline run and highest the reverse, e.g.
  // baseline 2..4 ms and current 3..6 ms give 0.75 and 3; only called after time_ratio is checked.
  return TimedRatio{.ratio = *change.time_ratio,
                    .lowest = divide(after.schedule_codegen_min_ms, before.schedule_codegen_max_ms),
                    .highest = divide(after.schedule_codegen_max_ms, before.schedule_codegen_min_ms)};
}

Summary summarise(const std::vector<PhaseChange>& phases) {
  Summary summary;
  std::vector<double> horizon_ratios;
  std::vector<double> time_ratios;
  std::vector<TimedRatio> timed_ratios;
  for (const PhaseChange& change : phases) {
    // Exactly one of the three counts grows for each phase.
    if (change.horizon_change_cycles < 0) ++summary.better;
    if (change.horizon_change_cycles > 0) ++summary.worse;
    if (change.horizon_change_cycles == 0) ++summary.unchanged;
    // Phases with a zero baseline horizon have no ratio and stay out of the horizon mean.
    if (change.before.horizon_cycles != 0) {
      horizon_ratios.push_back(static_cast<double>(change.after.horizon_cycles) /
                               static_cast<double>(change.before.horizon_cycles));
    }
    // A zero current median would give a zero ratio, which makes geometric_mean return 0 for the
    // whole set, so such phases stay out of the time mean.
    if (change.time_ratio && change.after.schedule_codegen_median_ms != 0) {
      time_ratios.push_back(*change.time_ratio);
      timed_ratios.push_back(timed_ratio(change));
      if (change.time_ratio_single_sample) ++summary.single_sample_time_ratios;
    }
  }
  summary.horizon_ratio = geometric_mean(horizon_ratios);
  summary.time_ratio = geometric_mean(time_ratios);
  summary.time_ratio_interval = geometric_mean_interval(timed_ratios);
  return summary;
}

RunHeading heading(const RunFile& run) {
  return RunHeading{
      .file = run.name, .repeat_aware = run.repeat_aware, .warmup = run.warmup, .iterations = run.iterations};
}

std::vector<SettingsChange> settings_changes(const RunFile& baseline, const RunFile& current) {
  std::vector<SettingsChange> out;
  for (const auto& [snapshot, before] : baseline.repeat_aware_snapshots) {
    const auto after = current.repeat_aware_snapshots.find(snapshot);
    // Only snapshots in both runs whose repeat-aware setting differs are reported.
    if (after != current.repeat_aware_snapshots.end() && after->second != before) {
      out.push_back({.snapshot = snapshot, .repeat_aware_before = before, .repeat_aware_after = after->second});
    }
  }
  return out;
}

}  // namespace

RatioMean geometric_mean(const std::vector<double>& ratios) {
  // phases counts every ratio given, even when a zero cuts the mean short.
  RatioMean result{.phases = ratios.size()};
  if (ratios.empty()) return result;
  double log_sum = 0;
  for (const double ratio : ratios) {
    if (ratio == 0) {
      result.mean = 0.0;
      return result;
    }
    // Logarithms are summed rather than ratios multiplied, so a long product cannot overflow or
    // underflow; e.g. 2 and 0.5 give log sum 0 and mean 1.
    log_sum += std::log(ratio);
  }
  result.mean = std::exp(log_sum / static_cast<double>(ratios.size()));
  return result;
}

std::expected<Comparison, toolkit::ToolError> compare_runs(const RunFile& baseline, const RunFile& current) {
  // A tile mismatch ends the comparison before any phase is matched.
  if (auto tiles = check_tiles(baseline, current); !tiles) return std::unexpected(std::move(tiles).error());
  Comparison comparison{.baseline = heading(baseline), .current = heading(current)};
  for (const auto& [key, before] : baseline.phases) {
    const auto after = current.phases.find(key);
    if (after == current.phases.end()) {
      comparison.only_in_baseline.push_back(key);
    } else {
      comparison.phases.push_back(phase_change(key, before, after->second));
    }
  }
  for (const auto& [key, after] : current.phases) {
    if (!baseline.phases.contains(key)) comparison.only_in_current.push_back(key);
  }
  // Sorted only after both loops have run; the only_in lists keep the order of the phase maps.
  std::ranges::sort(comparison.phases, worse_first);
  comparison.summary = summarise(comparison.phases);
  comparison.missing_with_failure = missing_with_failure(comparison.only_in_baseline, current);
  comparison.coverage = compare_coverage(baseline, current);
  comparison.settings_differ = settings_changes(baseline, current);
  return comparison;
}

}  // namespace oxu::compare
