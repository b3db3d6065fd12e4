/*
 * Declares oxu-compare's arguments as constant ArgDeclaration tables and turns the matches that
 * toolkit::read_matches reads against them into a CompareArguments. parse_compare_arguments reads
 * each argument back by the same id string the table declares, so an id changed in one place and
 * not the other shows only when the lookup runs. A failure of read_matches or of a lookup comes
 * back as its CliExit; flags and optional ratios take their defaults when absent.
 */
#include "compare_cli.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "oxu/toolkit/common_args.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::compare {
namespace {

using toolkit::ArgKind;
using toolkit::ArgDeclaration;
using toolkit::ValueType;

// These are the only names report_format maps; it treats any other name as Text, so "text" relies
// on that fallback.
constexpr std::array<std::string_view, 3> kFormats{"text", "markdown", "json"};

// Read back through optional_ratio for its value and optional_text for the text shown in messages.
constexpr ArgDeclaration kTimeRatioArg{
    .id = "fail_on_time_ratio",
    .long_name = "fail-on-time-ratio",
    .value_name = "RATIO",
    .help =
        "Exit with status 1 when the geometric mean of the median scheduling time ratios (current/baseline) "
        "exceeds RATIO, a decimal greater than 0, beyond its noise: when its 95 % interval lies wholly above RATIO "
        "(an interval that straddles RATIO is a warning)",
    .kind = ArgKind::SingleValue,
    .value_type = ValueType::Ratio};

// The two positionals are declared in the order the synopsis gives them, baseline before current.
constexpr std::array kArgs{
    ArgDeclaration{.id = "baseline",
            .value_name = "BASELINE",
            .help = "oxu-tests output to compare against: one run's standard output, a merged corpus file, or a "
                    "corpus run directory, which stands for its metrics.txt",
            .kind = ArgKind::Positional,
            .value_type = ValueType::Path},
    ArgDeclaration{.id = "current",
            .value_name = "CURRENT",
            .help = "oxu-tests output of the run to judge, in the same forms (a directory stands for its metrics.txt)",
            .kind = ArgKind::Positional,
            .value_type = ValueType::Path},
    ArgDeclaration{.id = "format",
            .long_name = "format",
            .value_name = "FORMAT",
            .help = "A text table, a Markdown table for a review comment, or JSON",
            .default_value = "text",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Choice,
            .choices = kFormats},
    ArgDeclaration{.id = "fail_on_horizon_regression",
            .long_name = "fail-on-horizon-regression",
            .help = "Exit with status 1 when the horizon of any phase in both files got longer",
            .kind = ArgKind::Flag},
    kTimeRatioArg,
    ArgDeclaration{.id = "time_drift",
            .long_name = "time-drift",
            .value_name = "FACTOR",
            .help = "How much faster or slower a whole run of the same build can be on the machines that timed "
                    "the two runs; the time gate widens its interval by it (1 or less for none)",
            .default_value = "1.25",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Ratio},
    ArgDeclaration{.id = "allow_missing",
            .long_name = "allow-missing",
            .help = "Judge the gates even when baseline phases are missing from the current run (also those of "
                    "snapshots that failed or did not finish there) or the runs cover different snapshots; the "
                    "report still lists them",
            .kind = ArgKind::Flag},
    ArgDeclaration{.id = "allow_settings_mismatch",
            .long_name = "allow-settings-mismatch",
            .help = "Judge the gates even when the runs scheduled with different settings (repeatAware=true in one, "
                    "--first-iteration-only in the other)",
            .kind = ArgKind::Flag},
    ArgDeclaration{.id = "allow_single_sample",
            .long_name = "allow-single-sample",
            .help = "Judge --fail-on-time-ratio even when time ratios come from a single timed run (iterations=1) "
                    "on either side",
            .kind = ArgKind::Flag},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

constexpr toolkit::CommandDeclaration kCommand{
    .name = "oxu-compare",
    .version = OXU_VERSION,
    .about =
        "Compare two runs of oxu-tests phase by phase: horizons, lower-bound gaps, program sizes and "
        "scheduling times",
    .args = kArgs,
};

ReportFormat report_format(std::string_view name) {
  // Any name but markdown or json gives Text.
  if (name == "markdown") return ReportFormat::Markdown;
  if (name == "json") return ReportFormat::Json;
  return ReportFormat::Text;
}

}  // namespace

std::expected<CompareArguments, toolkit::CliExit> parse_compare_arguments(std::span<const std::string_view> args) {
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kCommand, args));
  CompareArguments arguments;
  // Each text lookup may fail; OXU_TRY_ASSIGN returns its CliExit at once.
  OXU_TRY_ASSIGN(arguments.baseline, matches.text("baseline"));
  OXU_TRY_ASSIGN(arguments.current, matches.text("current"));
  OXU_TRY_ASSIGN(const std::string format, matches.text("format"));
  arguments.format = report_format(format);
  arguments.fail_on_horizon_regression = matches.flag("fail_on_horizon_regression");
  arguments.allow_missing = matches.flag("allow_missing");
  arguments.allow_single_sample = matches.flag("allow_single_sample");
  arguments.allow_settings_mismatch = matches.flag("allow_settings_mismatch");
  if (const std::optional<double> drift = matches.optional_ratio("time_drift")) {
    // A drift below 1 is raised to 1, e.g. 0.8 gives 1.0, which widens no interval, as the help
    // promises for "1 or less".
    arguments.time_drift = std::max(*drift, 1.0);
  }
  if (const std::optional<double> ratio = matches.optional_ratio("fail_on_time_ratio")) {
    // The limit keeps its text as typed, so messages show "1.49", not 1.4900; it is read only when
    // the ratio itself was given.
    arguments.fail_on_time_ratio =
        TimeRatioLimit{.value = *ratio, .text = *matches.optional_text("fail_on_time_ratio")};
  }
  return arguments;
}

}  // namespace oxu::compare
