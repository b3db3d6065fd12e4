#include <fmt/format.h>

#include "oxu/toolkit/json_text.hpp"
#include "report_cells.hpp"
#include "reports.hpp"

namespace oxu::compare {
namespace {

using toolkit::json_string;

// A number as JSON writes it; an absent value is null. Doubles take their
// shortest exact form, so the same value always prints the same.
std::string json_number(std::optional<double> value) { return value ? fmt::format("{}", *value) : "null"; }

std::string json_pair(std::int64_t before, std::int64_t after) {
  return fmt::format(R"({{"before": {}, "after": {}}})", before, after);
}

std::string json_pair(double before, double after) {
  return fmt::format(R"({{"before": {}, "after": {}}})", before, after);
}

std::string json_heading(const RunHeading& heading) {
  return fmt::format(R"({{"file": {}, "repeatAware": "{}"}})", json_string(heading.file),
                     repeat_aware_name(heading.repeat_aware));
}

std::string json_phase(const PhaseChange& change) {
  const PhaseMetrics& before = change.before;
  const PhaseMetrics& after = change.after;
  return fmt::format(
      R"({{"snapshot": {}, "phase": {}, "horizonCycles": {}, "horizonChangeCycles": {}, )"
      R"("horizonChangePercent": {}, "lowerBoundGapCycles": {}, "rowWords": {}, "neighborhoodImprovements": {}, )"
      R"("scheduleCodegenMedianMs": {}, "timeRatio": {}}})",
      json_string(change.key.snapshot), change.key.phase, json_pair(before.horizon_cycles, after.horizon_cycles),
      change.horizon_change_cycles, json_number(change.horizon_change_percent),
      json_pair(before.lower_bound_gap_cycles, after.lower_bound_gap_cycles),
      json_pair(before.row_words, after.row_words),
      json_pair(before.neighborhood_improvements, after.neighborhood_improvements),
      json_pair(before.schedule_codegen_median_ms, after.schedule_codegen_median_ms), json_number(change.time_ratio));
}

std::string json_key(const PhaseKey& key) {
  return fmt::format(R"({{"snapshot": {}, "phase": {}}})", json_string(key.snapshot), key.phase);
}

// "[]", or one element per line.
template <typename Item, typename Render>
void append_array(std::string& out, std::string_view name, const std::vector<Item>& items, Render render) {
  out += fmt::format("  \"{}\": [", name);
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    out += render(items[i]);
  }
  out += items.empty() ? "],\n" : "\n  ],\n";
}

std::string json_summary(const Comparison& comparison) {
  const Summary& summary = comparison.summary;
  return fmt::format(
      R"({{"matched": {}, "better": {}, "worse": {}, "unchanged": {}, "onlyInBaseline": {}, "onlyInCurrent": {}, )"
      R"("horizonRatioGeometricMean": {}, "horizonRatioPhases": {}, "timeRatioGeometricMean": {}, )"
      R"("timeRatioPhases": {}}})",
      comparison.phases.size(), summary.better, summary.worse, summary.unchanged, comparison.only_in_baseline.size(),
      comparison.only_in_current.size(), json_number(summary.horizon_ratio.mean), summary.horizon_ratio.phases,
      json_number(summary.time_ratio.mean), summary.time_ratio.phases);
}

}  // namespace

std::string json_report(const Comparison& comparison) {
  std::string out = "{\n";
  out += fmt::format("  \"baseline\": {},\n", json_heading(comparison.baseline));
  out += fmt::format("  \"current\": {},\n", json_heading(comparison.current));
  append_array(out, "phases", comparison.phases, json_phase);
  append_array(out, "onlyInBaseline", comparison.only_in_baseline, json_key);
  append_array(out, "onlyInCurrent", comparison.only_in_current, json_key);
  out += fmt::format("  \"summary\": {}\n}}\n", json_summary(comparison));
  return out;
}

}  // namespace oxu::compare
