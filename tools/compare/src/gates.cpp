/*
 * Turns a finished Comparison and the command-line arguments into gate decisions.
 * new_failures_error and gate_refusal each return an error text or nullopt, and judge_gates
 * returns one verdict line per set gate plus a failed flag. When neither
 * --fail-on-horizon-regression nor --fail-on-time-ratio is set, the first two return nullopt and
 * judge_gates returns no lines. judge_gates checks no refusal itself, so its verdicts mean
 * something only after gate_refusal has returned nullopt. The helpers shorten failure causes and
 * format the time interval with its drift.
 */
#include "gates.hpp"

#include <string_view>

#include <fmt/format.h>

#include "report_cells.hpp"
#include "report_warnings.hpp"

namespace oxu::compare {
namespace {

// This is the shared tail of both the missing-phases refusal and the coverage refusal.
constexpr std::string_view kAllowMissing = "--allow-missing accepts missing phases";

bool any_gate(const CompareArguments& arguments) {
  return arguments.fail_on_horizon_regression || arguments.fail_on_time_ratio.has_value();
}

// Why a snapshot failed, in a few words: the first line of the bench's
// report without its "Error: ", or how the bench ended.
std::string failure_cause(const SnapshotOutcome& outcome) {
  // The first nonempty line wins, with the 7-character "Error: " prefix stripped. "Error: phase
  // 1\n\nCaused by:..." gives "phase 1". An empty error falls back to how the bench ended, for
  // example "signal 11".
  for (std::string_view line : text_lines(outcome.error)) {
    if (line.starts_with("Error: ")) line.remove_prefix(7);
    if (!line.empty()) return std::string(line);
  }
  return ending_text(outcome);
}

// Four decimals beside a regression, as its mean; two in the other lines.
std::string interval_text(const RatioInterval& interval, double drift, int decimals) {
  // A drift of 1 or less adds nothing. A drift of 1.25 appends " with a run drift of 1.25".
  const std::string with = drift > 1 ? fmt::format(" with a run drift of {}", drift) : std::string();
  // The decimals go in as nested precision arguments, so one format string serves both 4 and 2
  // places.
  return fmt::format("95 % interval {:.{}f}–{:.{}f}{}", interval.low, decimals, interval.high, decimals, with);
}

void judge_time(const Comparison& comparison, const TimeRatioLimit& limit, double drift, GateVerdicts& verdicts) {
  const Summary& summary = comparison.summary;
  if (!summary.time_ratio.mean) {
    verdicts.lines.emplace_back("Time gate: no phase has a time ratio, so nothing was judged: pass");
    return;
  }
  const double mean = *summary.time_ratio.mean;
  // Without an interval (a phase took no measurable time), the mean alone;
  // either way widened by the drift of whole runs.
  const RatioInterval phases = summary.time_ratio_interval.value_or(RatioInterval{.low = mean, .high = mean});
  // Example: a phase interval of 0.8–1.2 with drift 1.25 becomes 0.64–1.5. A drift of 1 leaves it
  // unchanged.
  const RatioInterval interval{.low = phases.low / drift, .high = phases.high * drift};
  // Only an interval that lies wholly above the limit fails the gate.
  if (interval.low > limit.value) {
    verdicts.lines.push_back(fmt::format("Time regression: the geometric mean time ratio {:.4f} ({}) exceeds {}", mean,
                                         interval_text(interval, drift, 4), limit.text));
    verdicts.failed = true;
  } else if (interval.high > limit.value) {
    verdicts.lines.push_back(fmt::format(
        "Warning: time change inconclusive: {:.2f} ({}); rerun with more iterations or fewer jobs per core", mean,
        interval_text(interval, drift, 2)));
  } else {
    verdicts.lines.push_back(
        fmt::format("Time gate: {} phase{} compared, geometric mean time ratio {:.2f} ({}), limit {}: pass",
                    summary.time_ratio.phases, summary.time_ratio.phases == 1 ? "" : "s", mean,
                    interval_text(interval, drift, 2), limit.text));
  }
}

void judge_horizon(const Comparison& comparison, GateVerdicts& verdicts) {
  // Any longer phase fails, even by a single cycle (100 to 101 fails). Better and unchanged phases
  // never offset it.
  const std::size_t compared = comparison.phases.size();
  const std::size_t longer = comparison.summary.worse;
  if (longer > 0) {
    verdicts.lines.push_back(fmt::format("Horizon regression: {} of {} matched phase{} got longer", longer, compared,
                                         compared == 1 ? "" : "s"));
    verdicts.failed = true;
  } else {
    verdicts.lines.push_back(
        fmt::format("Horizon gate: {} phase{} compared, 0 longer: pass", compared, compared == 1 ? "" : "s"));
  }
}

}  // namespace

std::optional<std::string> new_failures_error(const Comparison& comparison, const CompareArguments& arguments) {
  const std::vector<SnapshotFailure>& failures = comparison.coverage.newly_failed;
  // With no gate set, new failures produce no error at all.
  if (!any_gate(arguments) || failures.empty()) return std::nullopt;
  std::string names;
  for (const SnapshotFailure& failure : failures) {
    if (!names.empty()) names += ", ";
    // Each entry reads "name (cause)", joined by commas, for example "a.json (parse a.json),
    // b.json (signal 11)".
    names += fmt::format("{} ({})", failure.snapshot, failure_cause(failure.outcome));
  }
  const bool one = failures.size() == 1;
  return fmt::format("{} snapshot{} that replayed in the baseline fail{} in the current run: {}", failures.size(),
                     one ? "" : "s", one ? "s" : "", names);
}

std::optional<std::string> gate_refusal(const Comparison& comparison, const CompareArguments& arguments) {
  // The checks run in a fixed order, and the first one that applies is the only message returned.
  if (!any_gate(arguments)) return std::nullopt;
  if (comparison.phases.empty()) return "no phase is in both files, so the gates compared nothing";
  if (!arguments.allow_settings_mismatch) {
    if (std::optional<std::string> mismatch = settings_mismatch(comparison)) {
      return fmt::format("{} (--allow-settings-mismatch judges them anyway)", *mismatch);
    }
  }
  // This counts the baseline's missing phases, including those of snapshots that failed or never
  // ran in the current run.
  const std::size_t missing = comparison.only_in_baseline.size();
  if (!arguments.allow_missing && missing > 0) {
    return fmt::format("{} {} of the baseline {} missing from the current run ({})", missing,
                       missing == 1 ? "phase" : "phases", missing == 1 ? "is" : "are", kAllowMissing);
  }
  const Coverage& coverage = comparison.coverage;
  // This catches what the phase count cannot: a snapshot that has no phases on either side but is
  // covered by only one run, such as a failed job present only in the baseline.
  if (!arguments.allow_missing && (!coverage.only_in_baseline.empty() || !coverage.only_in_current.empty())) {
    return fmt::format("the runs cover different snapshots: {} only in the baseline, {} only in the current run ({})",
                       coverage.only_in_baseline.size(), coverage.only_in_current.size(), kAllowMissing);
  }
  const Summary& summary = comparison.summary;
  // Single samples matter only to the time gate. The horizon gate alone never refuses for them.
  if (arguments.fail_on_time_ratio && !arguments.allow_single_sample && summary.single_sample_time_ratios > 0) {
    return fmt::format(
        "--fail-on-time-ratio needs repeated timings, but {} of {} time ratios come from a single timed run (time "
        "with --iterations 3 or more, or pass --allow-single-sample)",
        summary.single_sample_time_ratios, summary.time_ratio.phases);
  }
  return std::nullopt;
}

GateVerdicts judge_gates(const Comparison& comparison, const CompareArguments& arguments) {
  GateVerdicts verdicts;
  // The time gate's line comes before the horizon gate's. With no gate set, the result is empty
  // lines and failed false.
  if (arguments.fail_on_time_ratio) {
    judge_time(comparison, *arguments.fail_on_time_ratio, arguments.time_drift, verdicts);
  }
  if (arguments.fail_on_horizon_regression) judge_horizon(comparison, verdicts);
  return verdicts;
}

}  // namespace oxu::compare
