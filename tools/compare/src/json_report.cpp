/*
 * Renders a Comparison as one JSON object: the two run headings, the warnings, the matched phases,
 * the phases and snapshots found on one side only, the failures, the content changes, and last a
 * summary. json_report builds the text top to bottom into a single string. Each json_* helper
 * returns one complete JSON value with no surrounding whitespace, and append_array places a list
 * of such values under a key. An absent optional value becomes null rather than dropping its key,
 * so the same keys appear in every report.
 */
#include <fmt/format.h>

#include "oxu/toolkit/json_text.hpp"
#include "report_cells.hpp"
#include "report_warnings.hpp"
#include "reports.hpp"

namespace oxu::compare {
namespace {

using toolkit::json_string;

// A number as JSON writes it; an absent value is null. Doubles take their
// shortest exact form, so the same value always prints the same.
std::string json_number(std::optional<double> value) { return value ? fmt::format("{}", *value) : "null"; }

// Both sides of one metric as an object; the braces are doubled because fmt reads single braces as
// replacement fields.
std::string json_pair(std::int64_t before, std::int64_t after) {
  return fmt::format(R"({{"before": {}, "after": {}}})", before, after);
}

// The same shape for doubles, which fmt writes in shortest round-trip form, as json_number does.
std::string json_pair(double before, double after) {
  return fmt::format(R"({{"before": {}, "after": {}}})", before, after);
}

// Integer counterpart of json_number, used below for exit status, signal and byte counts, any of
// which may be absent.
std::string json_number(const std::optional<std::int64_t>& value) { return value ? fmt::format("{}", *value) : "null"; }

// A boolean, null when the file mixes both or has no header.
std::string_view json_repeat_aware(RepeatAware repeat_aware) {
  // Mixed and Unknown share the null branch below, and so does any value outside the listed
  // enumerators.
  switch (repeat_aware) {
    case RepeatAware::True:
      return "true";
    case RepeatAware::False:
      return "false";
    case RepeatAware::Mixed:
    case RepeatAware::Unknown:
      break;
  }
  return "null";
}

// Null when the run gave no range; otherwise its min and max, e.g. a warmup range of 2 to 5 gives
// {"min": 2, "max": 5}.
std::string json_range(const std::optional<CountRange>& range) {
  return range ? fmt::format(R"({{"min": {}, "max": {}}})", range->min, range->max) : "null";
}

std::string json_heading(const RunHeading& heading) {
  // The file name goes through json_string, while repeatAware is already a bare JSON literal or
  // null.
  return fmt::format(R"({{"file": {}, "repeatAware": {}, "warmup": {}, "iterations": {}}})", json_string(heading.file),
                     json_repeat_aware(heading.repeat_aware), json_range(heading.warmup),
                     json_range(heading.iterations));
}

std::string json_phase(const PhaseChange& change) {
  const PhaseMetrics& before = change.before;
  const PhaseMetrics& after = change.after;
  // Metrics with a before and after value become nested pairs, and the change in cycles is written
  // bare. The percent and the time ratio may be absent and then print as null. fmt prints the
  // single-sample flag as true or false, which is valid JSON as it stands.
  return fmt::format(
      R"({{"snapshot": {}, "phase": {}, "horizonCycles": {}, "horizonChangeCycles": {}, )"
      R"("horizonChangePercent": {}, "lowerBoundGapCycles": {}, "rowWords": {}, "neighborhoodImprovements": {}, )"
      R"("scheduleCodegenMedianMs": {}, "timeRatio": {}, "timeRatioSingleSample": {}}})",
      json_string(change.key.snapshot), change.key.phase, json_pair(before.horizon_cycles, after.horizon_cycles),
      change.horizon_change_cycles, json_number(change.horizon_change_percent),
      json_pair(before.lower_bound_gap_cycles, after.lower_bound_gap_cycles),
      json_pair(before.row_words, after.row_words),
      json_pair(before.neighborhood_improvements, after.neighborhood_improvements),
      json_pair(before.schedule_codegen_median_ms, after.schedule_codegen_median_ms), json_number(change.time_ratio),
      change.time_ratio_single_sample);
}

std::string json_key(const PhaseKey& key) {
  // Only the key, for a phase present in one file.
  return fmt::format(R"({{"snapshot": {}, "phase": {}}})", json_string(key.snapshot), key.phase);
}

std::string json_failure(const SnapshotFailure& failure) {
  const SnapshotOutcome& outcome = failure.outcome;
  // outcome_name is written between literal quotes; exit and signal print as null when the outcome
  // lacks them.
  return fmt::format(R"({{"snapshot": {}, "outcome": "{}", "exit": {}, "signal": {}, "run": {}, "error": {}}})",
                     json_string(failure.snapshot), outcome_name(outcome.outcome), json_number(outcome.exit_status),
                     json_number(outcome.signal), json_string(outcome.run), json_string(outcome.error));
}

std::string json_content_change(const ContentChange& change) {
  return fmt::format(R"({{"snapshot": {}, "bytes": {{"before": {}, "after": {}}}}})", json_string(change.snapshot),
                     json_number(change.bytes_before), json_number(change.bytes_after));
}

// "[]", or one element per line.
template <typename Item, typename Render>
void append_array(std::string& out, std::string_view name, const std::vector<Item>& items, Render render) {
  // Writes at a two-space indent and always puts a comma after the closing bracket, so another key
  // must follow. E.g. two items give the key and "[", then each item on its own line at four
  // spaces with a comma between them, then "  ],".
  out += fmt::format("  \"{}\": [", name);
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    out += render(items[i]);
  }
  out += items.empty() ? "],\n" : "\n  ],\n";
}

std::string json_interval(const std::optional<RatioInterval>& interval) {
  // Both bounds exist once the interval does, so wrapping them in optional only reuses the number
  // formatting.
  if (!interval) return "null";
  return fmt::format(R"({{"low": {}, "high": {}}})", json_number(std::optional<double>(interval->low)),
                     json_number(std::optional<double>(interval->high)));
}

std::string json_summary(const Comparison& comparison) {
  const Summary& summary = comparison.summary;
  // matched and the one-sided counts are taken from the vector sizes, not from Summary fields, so
  // they always agree with the arrays written above.
  return fmt::format(
      R"({{"matched": {}, "better": {}, "worse": {}, "unchanged": {}, "onlyInBaseline": {}, "onlyInCurrent": {}, )"
      R"("horizonRatioGeometricMean": {}, "horizonRatioPhases": {}, "timeRatioGeometricMean": {}, )"
      R"("timeRatioInterval95": {}, "timeRatioPhases": {}, "timeRatioSingleSamplePhases": {}}})",
      comparison.phases.size(), summary.better, summary.worse, summary.unchanged, comparison.only_in_baseline.size(),
      comparison.only_in_current.size(), json_number(summary.horizon_ratio.mean), summary.horizon_ratio.phases,
      json_number(summary.time_ratio.mean), json_interval(summary.time_ratio_interval), summary.time_ratio.phases,
      summary.single_sample_time_ratios);
}

}  // namespace

std::string json_report(const Comparison& comparison) {
  std::string out = "{\n";
  out += fmt::format("  \"baseline\": {},\n", json_heading(comparison.baseline));
  out += fmt::format("  \"current\": {},\n", json_heading(comparison.current));
  // Snapshot names pass through unchanged because json_string escapes each whole warning when it
  // is written; the other options keep their defaults.
  const std::vector<std::string> warnings =
      report_warnings(comparison, {.snapshot = [](std::string_view key) { return std::string(key); }});
  append_array(out, "warnings", warnings, json_string);
  append_array(out, "phases", comparison.phases, json_phase);
  append_array(out, "onlyInBaseline", comparison.only_in_baseline, json_key);
  append_array(out, "onlyInCurrent", comparison.only_in_current, json_key);
  const Coverage& coverage = comparison.coverage;
  append_array(out, "failedInBaseline", coverage.failed_in_baseline, json_failure);
  append_array(out, "failedInCurrent", coverage.failed_in_current, json_failure);
  append_array(out, "snapshotsOnlyInBaseline", coverage.only_in_baseline, json_string);
  append_array(out, "snapshotsOnlyInCurrent", coverage.only_in_current, json_string);
  append_array(out, "contentDiffers", coverage.content_differs, json_content_change);
  // summary is the last key and has no trailing comma, which closes the object after
  // append_array's commas.
  out += fmt::format("  \"summary\": {}\n}}\n", json_summary(comparison));
  return out;
}

}  // namespace oxu::compare
