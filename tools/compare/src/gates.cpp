#include "gates.hpp"

#include <string_view>

#include <fmt/format.h>

namespace oxu::compare {
namespace {

constexpr std::string_view kAllowMissing = "--allow-missing accepts missing phases";

}  // namespace

std::optional<std::string> gate_refusal(const Comparison& comparison, const CompareArguments& arguments) {
  if (!arguments.fail_on_horizon_regression && !arguments.fail_on_time_ratio) return std::nullopt;
  if (comparison.phases.empty()) return "no phase is in both files, so the gates compared nothing";
  const std::size_t missing = comparison.only_in_baseline.size();
  if (!arguments.allow_missing && missing > 0) {
    return fmt::format("{} {} of the baseline {} missing from the current run ({})", missing,
                       missing == 1 ? "phase" : "phases", missing == 1 ? "is" : "are", kAllowMissing);
  }
  const Coverage& coverage = comparison.coverage;
  if (!arguments.allow_missing && (!coverage.only_in_baseline.empty() || !coverage.only_in_current.empty())) {
    return fmt::format("the runs cover different snapshots: {} only in the baseline, {} only in the current run ({})",
                       coverage.only_in_baseline.size(), coverage.only_in_current.size(), kAllowMissing);
  }
  const Summary& summary = comparison.summary;
  if (arguments.fail_on_time_ratio && !arguments.allow_single_sample && summary.single_sample_time_ratios > 0) {
    return fmt::format(
        "--fail-on-time-ratio needs repeated timings, but {} of {} time ratios come from a single timed run (time "
        "with --iterations 3 or more, or pass --allow-single-sample)",
        summary.single_sample_time_ratios, summary.time_ratio.phases);
  }
  return std::nullopt;
}

std::vector<std::string> fired_gates(const Comparison& comparison, const CompareArguments& arguments) {
  std::vector<std::string> lines;
  const Summary& summary = comparison.summary;
  if (arguments.fail_on_time_ratio && summary.time_ratio.mean &&
      *summary.time_ratio.mean > arguments.fail_on_time_ratio->value) {
    lines.push_back(fmt::format("Time regression: the geometric mean time ratio {:.4f} exceeds {}",
                                *summary.time_ratio.mean, arguments.fail_on_time_ratio->text));
  }
  if (arguments.fail_on_horizon_regression && summary.worse > 0) {
    lines.push_back(fmt::format("Horizon regression: {} of {} matched phase{} got longer", summary.worse,
                                comparison.phases.size(), comparison.phases.size() == 1 ? "" : "s"));
  }
  return lines;
}

}  // namespace oxu::compare
