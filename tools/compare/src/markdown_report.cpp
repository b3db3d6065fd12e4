#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "report_cells.hpp"
#include "reports.hpp"

namespace oxu::compare {
namespace {

// A path as literal Markdown text: the characters that could start
// emphasis, code, links, HTML or entities, or end a table cell, are
// backslash-escaped, and so is a leading list marker.
std::string markdown_text(std::string_view text) {
  constexpr std::string_view kSpecial = "\\`*_[]<>|~&#!";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const bool list_marker = out.empty() && (c == '-' || c == '+');
    if (list_marker || kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string table_row(const PhaseChange& change) {
  const PhaseMetrics& before = change.before;
  const PhaseMetrics& after = change.after;
  return fmt::format("| {} | {} | {} | {} | {} | {} | {} | {} | {} |\n", markdown_text(change.key.snapshot),
                     change.key.phase, before_after(before.horizon_cycles, after.horizon_cycles),
                     signed_cycles(change.horizon_change_cycles), percent_text(change.horizon_change_percent),
                     before_after(before.lower_bound_gap_cycles, after.lower_bound_gap_cycles),
                     before_after(before.row_words, after.row_words),
                     before_after(before.neighborhood_improvements, after.neighborhood_improvements),
                     time_ratio_text(change.time_ratio));
}

void append_table(std::string& out, const std::vector<PhaseChange>& phases) {
  if (phases.empty()) {
    out += "No phase is in both files.\n";
    return;
  }
  out +=
      "| snapshot | phase | horizon | change | percent | lower-bound gap | row words | improvements | time ratio |\n";
  out += "| :-- | --: | --: | --: | --: | --: | --: | --: | --: |\n";
  const std::size_t shown = std::min(phases.size(), kMarkdownRows);
  for (std::size_t i = 0; i < shown; ++i) out += table_row(phases[i]);
  if (shown < phases.size()) {
    out += fmt::format("\n{} more matched phases are not shown.\n", phases.size() - shown);
  }
}

void append_only_in(std::string& out, std::string_view side, const std::vector<PhaseKey>& keys) {
  if (keys.empty()) {
    out += fmt::format("- Only in {}: none\n", side);
    return;
  }
  out += fmt::format("- Only in {}: {}\n", side, keys.size());
  const std::size_t shown = std::min(keys.size(), kMarkdownRows);
  for (std::size_t i = 0; i < shown; ++i) {
    out += fmt::format("  - {} phase {}\n", markdown_text(keys[i].snapshot), keys[i].phase);
  }
  if (shown < keys.size()) out += fmt::format("  - and {} more\n", keys.size() - shown);
}

}  // namespace

std::string markdown_report(const Comparison& comparison) {
  std::string out = "### Exchange schedule comparison\n\n";
  out += fmt::format("Baseline: {} (repeatAware={})  \n", markdown_text(comparison.baseline.file),
                     repeat_aware_name(comparison.baseline.repeat_aware));
  out += fmt::format("Current: {} (repeatAware={})\n\n", markdown_text(comparison.current.file),
                     repeat_aware_name(comparison.current.repeat_aware));
  append_table(out, comparison.phases);
  const Summary& summary = comparison.summary;
  out += fmt::format("\n- Matched phases: {} (by horizon: {} better, {} worse, {} unchanged)\n",
                     comparison.phases.size(), summary.better, summary.worse, summary.unchanged);
  append_only_in(out, "baseline", comparison.only_in_baseline);
  append_only_in(out, "current", comparison.only_in_current);
  out += fmt::format("- Horizon ratio (geometric mean): {}\n", mean_text(summary.horizon_ratio));
  out += fmt::format("- Time ratio (geometric mean): {}\n", mean_text(summary.time_ratio));
  return out;
}

}  // namespace oxu::compare
