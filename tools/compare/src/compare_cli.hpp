#pragma once
// Command line of oxu-compare.
//
//   oxu-compare [OPTIONS] <BASELINE> <CURRENT>
//
// BASELINE and CURRENT are files of oxu-tests output: one run's standard
// output or a merged corpus file; a corpus run directory stands for the
// metrics.txt in it.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "oxu/toolkit/arg_parser.hpp"

namespace oxu::compare {

enum class ReportFormat { Text, Markdown, Json };

// The limit of --fail-on-time-ratio, with its text as written for messages.
struct TimeRatioLimit {
  double value = 0;
  std::string text{};
};

// Two runs of one build on one machine differ as a whole, not only phase by
// phase: measured here, their geometric mean time ratios lay between 0.90
// and 1.22 (--iterations 3, two jobs on two cores).
inline constexpr double kDefaultTimeDrift = 1.25;

struct CompareArguments {
  std::string baseline{};
  std::string current{};
  ReportFormat format = ReportFormat::Text;
  bool fail_on_horizon_regression = false;
  std::optional<TimeRatioLimit> fail_on_time_ratio{};
  bool allow_missing = false;        // gates judged despite missing phases and snapshots
  bool allow_single_sample = false;  // time gate judged on single timed runs
  bool allow_settings_mismatch = false;  // gates judged on runs scheduled with different settings
  double time_drift = kDefaultTimeDrift;  // how far two whole runs of one build may differ in speed
};

[[nodiscard]] std::expected<CompareArguments, toolkit::CliExit> parse_compare_arguments(
    std::span<const std::string_view> args);

}  // namespace oxu::compare
