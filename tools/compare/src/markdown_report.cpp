/*
 * Renders a Comparison as a Markdown section for a review comment: a heading, both run headings,
 * warnings as block quotes, a table of matched phases, and bulleted lists for one-sided phases,
 * the ratios, failures and snapshot coverage. Table rows and list items are capped at
 * kMarkdownRows and error text at kMarkdownErrorLines, and each cut is announced with a count of
 * what was left out. Snapshot names and file paths go through markdown_text so they show literally
 * and cannot break a table cell or list.
 */
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "report_cells.hpp"
#include "report_warnings.hpp"
#include "reports.hpp"

namespace oxu::compare {
namespace {

// A path as literal Markdown text: the characters that could start
// emphasis, code, links, HTML or entities, or end a table cell, are
// backslash-escaped, and so is a leading list marker.
std::string markdown_text(std::string_view text) {
  // The backslash is escaped too, so a backslash in a path cannot combine with the next character
  // into an escape.
  constexpr std::string_view kSpecial = "\\`*_[]<>|~&#!";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // out is empty only before the first character is added, so only a leading '-' or '+' is
    // escaped, e.g. "-x_y" becomes "\-x\_y".
    const bool list_marker = out.empty() && (c == '-' || c == '+');
    if (list_marker || kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string time_ratio_cell(const PhaseChange& change) {
  // The escaped star renders as a literal asterisk that points at the footnote append_table adds,
  // not as emphasis.
  return time_ratio_text(change.time_ratio) + (change.time_ratio_single_sample ? "\\*" : "");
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
                     time_ratio_cell(change));
}

void append_table(std::string& out, const std::vector<PhaseChange>& phases) {
  if (phases.empty()) {
    out += "No phase is in both files.\n";
    return;
  }
  out +=
      "| snapshot | phase | horizon | change | percent | lower-bound gap | row words | improvements | time ratio |\n";
  // The snapshot column is left-aligned and every numeric column right-aligned.
  out += "| :-- | --: | --: | --: | --: | --: | --: | --: | --: |\n";
  const std::size_t shown = std::min(phases.size(), kMarkdownRows);
  for (std::size_t i = 0; i < shown; ++i) out += table_row(phases[i]);
  // Checks every phase, not only the shown rows, so the footnote can appear even when no visible
  // row carries the star.
  if (std::ranges::any_of(phases, &PhaseChange::time_ratio_single_sample)) {
    out += "\n\\* a time ratio from a single timed run (iterations=1) on one side or both\n";
  }
  if (shown < phases.size()) {
    // The note counts the phases cut by the row cap, the full count minus the rows shown.
    out += fmt::format("\n{} more matched phases are not shown.\n", phases.size() - shown);
  }
}

// "- TITLE: none", or the count and at most kMarkdownRows items, each
// written by `item` as the lines of a sub-item.
template <typename Item, typename Render>
void append_list(std::string& out, std::string_view title, const std::vector<Item>& items, Render item) {
  if (items.empty()) {
    out += fmt::format("- {}: none\n", title);
    return;
  }
  // The count is the full size even when fewer items are listed below it.
  out += fmt::format("- {}: {}\n", title, items.size());
  const std::size_t shown = std::min(items.size(), kMarkdownRows);
  for (std::size_t i = 0; i < shown; ++i) out += item(items[i]);
  if (shown < items.size()) out += fmt::format("  - and {} more\n", items.size() - shown);
}

// A fence longer than any run of backticks in the text, so that the text
// cannot close it.
std::string code_fence(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    // A backtick extends the current run and any other character resets it. E.g. "a``b`" gives
    // longest 2 and a fence of three backticks, and "````" gives five.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // Three backticks is the shortest Markdown fence, used when the text has runs of two or fewer.
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

// The failure as a sub-item, the first kMarkdownErrorLines lines of its
// error text in a code block inside it, so that a hundred failures still
// fit a review comment.
std::string failure_item(const SnapshotFailure& failure) {
  std::string out = fmt::format("  - {}: {} ({})\n", markdown_text(failure.snapshot), ending_text(failure.outcome),
                                markdown_text(failure.outcome.run));
  const std::vector<std::string_view> lines = text_lines(failure.outcome.error);
  // No error text means no code block, only the summary sub-item.
  if (lines.empty()) return out;
  // Measured over the whole error text, not only the lines shown, so the fence is longer than any
  // backtick run in it.
  const std::string fence = code_fence(failure.outcome.error);
  out += fmt::format("    {}\n", fence);
  const std::size_t shown = std::min(lines.size(), kMarkdownErrorLines);
  for (std::size_t i = 0; i < shown; ++i) {
    // Lines are indented four spaces to stay inside the sub-item, and an empty line is written
    // bare without trailing spaces.
    out += lines[i].empty() ? std::string("\n") : fmt::format("    {}\n", lines[i]);
  }
  if (shown < lines.size()) out += fmt::format("    ... {} more lines\n", lines.size() - shown);
  out += fmt::format("    {}\n", fence);
  return out;
}

std::string heading_text(const RunHeading& heading) {
  return fmt::format("{} (repeatAware={}, warmup={}, iterations={})", markdown_text(heading.file),
                     repeat_aware_name(heading.repeat_aware), count_range_text(heading.warmup),
                     count_range_text(heading.iterations));
}

}  // namespace

std::string markdown_report(const Comparison& comparison) {
  std::string out = "### Exchange schedule comparison\n\n";
  // The two trailing spaces are a Markdown hard line break, putting Current on its own line in the
  // same paragraph.
  out += fmt::format("Baseline: {}  \n", heading_text(comparison.baseline));
  out += fmt::format("Current: {}\n\n", heading_text(comparison.current));
  // Here the warnings escape snapshot names with markdown_text and mark single-sample ratios with
  // the same escaped star as the table.
  for (const std::string& warning : report_warnings(comparison, {.snapshot = markdown_text, .star = "\\*"})) {
    out += fmt::format("> **Warning:** {}\n\n", warning);
  }
  append_table(out, comparison.phases);
  const Summary& summary = comparison.summary;
  // better, worse and unchanged count the matched phases by horizon.
  out += fmt::format("\n- Matched phases: {} (by horizon: {} better, {} worse, {} unchanged)\n",
                     comparison.phases.size(), summary.better, summary.worse, summary.unchanged);
  const auto phase_item = [](const PhaseKey& key) {
    return fmt::format("  - {} phase {}\n", markdown_text(key.snapshot), key.phase);
  };
  const auto snapshot_item = [](const std::string& snapshot) {
    return fmt::format("  - {}\n", markdown_text(snapshot));
  };
  append_list(out, "Only in baseline", comparison.only_in_baseline, phase_item);
  append_list(out, "Only in current", comparison.only_in_current, phase_item);
  out += fmt::format("- Horizon ratio (geometric mean): {}\n", mean_text(summary.horizon_ratio));
  // The geometric mean of the time ratios is shown with its confidence interval.
  out += fmt::format("- Time ratio (geometric mean): {}\n", time_mean_text(summary.time_ratio, summary.time_ratio_interval));
  const Coverage& coverage = comparison.coverage;
  append_list(out, "Failed in baseline", coverage.failed_in_baseline, failure_item);
  append_list(out, "Failed in current", coverage.failed_in_current, failure_item);
  append_list(out, "Snapshots only in baseline", coverage.only_in_baseline, snapshot_item);
  append_list(out, "Snapshots only in current", coverage.only_in_current, snapshot_item);
  append_list(out, "Content differs", coverage.content_differs, [](const ContentChange& change) {
    return fmt::format("  - {}: {}\n", markdown_text(change.snapshot), bytes_change(change));
  });
  return out;
}

}  // namespace oxu::compare
