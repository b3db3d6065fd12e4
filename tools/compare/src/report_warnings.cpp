/*
 * Builds the opening warnings of a report from a Comparison. report_warnings checks each condition
 * in a fixed order and appends one sentence for each condition that holds, so every format lists
 * the sentences in the same order. The helpers name up to kNamedSnapshots snapshots and only count
 * larger sets. WarningStyle lets the calling format escape snapshot keys and the star mark.
 */
#include "report_warnings.hpp"

#include <fmt/format.h>


namespace oxu::compare {
namespace {

// "" only for exactly one; zero and many both take "s".
std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

// "a", "a and b", "a, b and c".
std::string name_list(const std::vector<ContentChange>& changes, const WarningStyle& style) {
  std::string out;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A comma goes before each middle name and " and " before the last, so three keys give "a, b
    // and c".
    if (i != 0) out += i + 1 == changes.size() ? " and " : ", ";
    out += style.snapshot(changes[i].snapshot);
  }
  return out;
}

std::string coverage_warning(const Coverage& coverage) {
  return fmt::format("the runs cover different snapshots: {} only in the baseline, {} only in the current run",
                     coverage.only_in_baseline.size(), coverage.only_in_current.size());
}

std::string content_warning(const std::vector<ContentChange>& changes, const WarningStyle& style) {
  // With kNamedSnapshots at 3, four changed snapshots give only "the content of 4 snapshots
  // differs between the runs".
  if (changes.size() > kNamedSnapshots) {
    return fmt::format("the content of {} snapshots differs between the runs", changes.size());
  }
  return fmt::format("the content of snapshot{} {} differs between the runs", plural(changes.size()),
                     name_list(changes, style));
}

std::optional<std::string> new_failures_warning(const std::vector<SnapshotFailure>& failures,
                                                const WarningStyle& style) {
  const std::size_t count = failures.size();
  if (count == 0) return std::nullopt;
  // The verb agrees with the count: "1 snapshot ... fails" but "2 snapshots ... fail".
  std::string out = fmt::format("{} snapshot{} that replayed in the baseline fail{} in the current run", count,
                                plural(count), count == 1 ? "s" : "");
  if (count > kNamedSnapshots) return out;
  for (std::size_t i = 0; i < count; ++i) {
    out += (i == 0 ? ": " : i + 1 == count ? " and " : ", ") + style.snapshot(failures[i].snapshot);
  }
  return out;
}

}  // namespace

std::optional<std::string> settings_mismatch(const Comparison& comparison) {
  const std::vector<SettingsChange>& changes = comparison.settings_differ;
  if (changes.empty()) return std::nullopt;
  const std::size_t count = changes.size();
  std::string out = fmt::format("{} snapshot{} {} scheduled with other settings in the two runs", count, plural(count),
                                count == 1 ? "was" : "were");
  if (count > kNamedSnapshots) return out;
  // These names are joined with commas only, with no final " and ". Each name is followed by its
  // before and after flags, e.g. "a.json (repeatAware=true in the baseline, false in the current
  // run)".
  for (std::size_t i = 0; i < count; ++i) {
    out += fmt::format("{}{} (repeatAware={} in the baseline, {} in the current run)", i == 0 ? ": " : ", ",
                       changes[i].snapshot, changes[i].repeat_aware_before, changes[i].repeat_aware_after);
  }
  return out;
}

std::vector<std::string> report_warnings(const Comparison& comparison, const WarningStyle& style) {
  std::vector<std::string> warnings;
  if (comparison.phases.empty()) warnings.emplace_back("no phase is in both files, so nothing was compared");
  if (std::optional<std::string> mismatch = settings_mismatch(comparison)) warnings.push_back(std::move(*mismatch));
  if (std::optional<std::string> failures = new_failures_warning(comparison.coverage.newly_failed, style)) {
    warnings.push_back(std::move(*failures));
  }
  const std::size_t missing = comparison.only_in_baseline.size();
  // Noun and verb agree with the count: one missing phase reads "1 phase of the baseline is
  // missing", followed by how many of them belong to snapshots that failed there.
  if (missing > 0) {
    warnings.push_back(fmt::format(
        "{} phase{} of the baseline {} missing from the current run ({} of {} in snapshots that failed or did not "
        "finish there)",
        missing, plural(missing), missing == 1 ? "is" : "are", comparison.missing_with_failure, missing));
  }
  const Coverage& coverage = comparison.coverage;
  // A surplus on either side is enough, and both counts are written even when one of them is zero.
  if (!coverage.only_in_baseline.empty() || !coverage.only_in_current.empty()) {
    warnings.push_back(coverage_warning(coverage));
  }
  if (!coverage.content_differs.empty()) warnings.push_back(content_warning(coverage.content_differs, style));
  const Summary& summary = comparison.summary;
  if (summary.single_sample_time_ratios > 0) {
    // Plural and verb follow the number of time-ratio phases, not the single-sample count: "1 of 2
    // time ratios come" but "1 of 1 time ratio comes".
    warnings.push_back(fmt::format("{} of {} time ratio{} {} from a single timed run (marked {})",
                                   summary.single_sample_time_ratios, summary.time_ratio.phases,
                                   plural(summary.time_ratio.phases), summary.time_ratio.phases == 1 ? "comes" : "come",
                                   style.star));
  }
  return warnings;
}

}  // namespace oxu::compare
