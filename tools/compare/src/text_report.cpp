/*
 * Renders a Comparison as a plain-text report: a heading per file, any warnings, a table of
 * matched phases, then summary counts, geometric means and the coverage lists. Each table column
 * is built whole first, as a title, an alignment and one cell per phase in the order of
 * comparison.phases. append_table then takes each column's widest display width over its title and
 * cells and pads every row to it. The helpers only append to one output string, so the order of
 * calls in text_report is the order of the report's sections.
 */
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "report_cells.hpp"
#include "report_warnings.hpp"
#include "reports.hpp"

namespace oxu::compare {
namespace {

// Printed below the table only when at least one row carries the "*" mark, and never when there
// are no matched phases.
constexpr std::string_view kSingleSampleNote =
    "* a time ratio from a single timed run (iterations=1) on one side or both\n";

enum class Align { Left, Right };

// Every column holds exactly one cell per matched phase, in the same order, because append_table
// reads cells[row] for each row index of phases.
struct Column {
  std::string title;
  Align align;
  std::vector<std::string> cells;  // one per phase
};

using Value = std::function<std::int64_t(const PhaseMetrics&)>;

// "before → after" with both numbers right-aligned, so the arrows line up.
Column pair_column(std::string title, const std::vector<PhaseChange>& phases, const Value& value) {
  // A first pass finds the widest number on each side across all phases, so every cell pads to the
  // same widths; for example befores of 6420 and 12 give a width of 4, and 12 is written "  12" so
  // that the arrows stay in one column.
  std::size_t before_width = 0;
  std::size_t after_width = 0;
  for (const PhaseChange& change : phases) {
    before_width = std::max(before_width, fmt::formatted_size("{}", value(change.before)));
    after_width = std::max(after_width, fmt::formatted_size("{}", value(change.after)));
  }
  Column column{.title = std::move(title), .align = Align::Right, .cells = {}};
  for (const PhaseChange& change : phases) {
    column.cells.push_back(
        fmt::format("{:>{}} → {:>{}}", value(change.before), before_width, value(change.after), after_width));
  }
  return column;
}

Column cell_column(std::string title, Align align, const std::vector<PhaseChange>& phases,
                   const std::function<std::string(const PhaseChange&)>& cell) {
  Column column{.title = std::move(title), .align = align, .cells = {}};
  for (const PhaseChange& change : phases) column.cells.push_back(cell(change));
  return column;
}

std::vector<Column> table_columns(const std::vector<PhaseChange>& phases) {
  std::vector<Column> columns;
  // Only the snapshot name is left-aligned; every number column is right-aligned so that digits
  // line up.
  columns.push_back(cell_column("snapshot", Align::Left, phases, [](const auto& c) { return c.key.snapshot; }));
  columns.push_back(
      cell_column("phase", Align::Right, phases, [](const auto& c) { return fmt::format("{}", c.key.phase); }));
  columns.push_back(pair_column("horizon", phases, [](const PhaseMetrics& m) { return m.horizon_cycles; }));
  columns.push_back(cell_column("change", Align::Right, phases,
                                [](const auto& c) { return signed_cycles(c.horizon_change_cycles); }));
  columns.push_back(cell_column("percent", Align::Right, phases,
                                [](const auto& c) { return percent_text(c.horizon_change_percent); }));
  columns.push_back(
      pair_column("lower-bound gap", phases, [](const PhaseMetrics& m) { return m.lower_bound_gap_cycles; }));
  columns.push_back(pair_column("row words", phases, [](const PhaseMetrics& m) { return m.row_words; }));
  columns.push_back(
      pair_column("improvements", phases, [](const PhaseMetrics& m) { return m.neighborhood_improvements; }));
  // A mark after the ratios of single timed runs; the others end in a
  // blank, so that the decimals still line up.
  const bool marks = std::ranges::any_of(phases, &PhaseChange::time_ratio_single_sample);
  // marks is computed once over all rows. With no single-sample row no suffix is added at all;
  // with one, that row ends in "*" and every other row ends in " ", so all ratios keep the same
  // width.
  columns.push_back(cell_column("time ratio", Align::Right, phases, [marks](const PhaseChange& c) {
    return time_ratio_text(c.time_ratio) + (!marks ? "" : c.time_ratio_single_sample ? "*" : " ");
  }));
  return columns;
}

void append_padded(std::string& out, std::string_view text, std::size_t width, Align align) {
  // width is at least the text's display width, because append_table takes each width as the
  // maximum over the title and all cells; padding counts display width, as the widths were
  // measured.
  const std::string padding(width - display_width(text), ' ');
  if (align == Align::Right) out += padding;
  out += text;
  if (align == Align::Left) out += padding;
}

// Columns two spaces apart, no trailing blanks.
void append_row(std::string& out, const std::vector<Column>& columns, const std::vector<std::size_t>& widths,
                const std::function<std::string_view(const Column&)>& text) {
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) line += "  ";
    append_padded(line, text(columns[i]), widths[i], columns[i].align);
  }
  while (line.ends_with(' ')) line.pop_back();
  out += line;
  out += '\n';
}

void append_table(std::string& out, const std::vector<PhaseChange>& phases) {
  // With no matched phases a single sentence replaces the table, so no header without rows is
  // printed and the single-sample note is skipped.
  if (phases.empty()) {
    out += "No phase is in both files.\n";
    return;
  }
  const std::vector<Column> columns = table_columns(phases);
  std::vector<std::size_t> widths;
  for (const Column& column : columns) {
    // Starting from the title's width keeps a column with short cells, such as "phase", at least
    // as wide as its heading.
    std::size_t width = display_width(column.title);
    for (const std::string& cell : column.cells) width = std::max(width, display_width(cell));
    widths.push_back(width);
  }
  // The header row comes first and then one row per phase; the lambda decides whether a row shows
  // the titles or the cells at index row.
  append_row(out, columns, widths, [](const Column& column) -> std::string_view { return column.title; });
  for (std::size_t row = 0; row < phases.size(); ++row) {
    append_row(out, columns, widths, [row](const Column& column) -> std::string_view { return column.cells[row]; });
  }
  if (std::ranges::any_of(phases, &PhaseChange::time_ratio_single_sample)) out += kSingleSampleNote;
}

// An empty list still prints a "none" line, so the section is always present; otherwise the count
// comes first, then one indented phase name per key.
void append_only_in(std::string& out, std::string_view side, const std::vector<PhaseKey>& keys) {
  if (keys.empty()) {
    out += fmt::format("Only in {}: none\n", side);
    return;
  }
  out += fmt::format("Only in {}: {}\n", side, keys.size());
  for (const PhaseKey& key : keys) out += fmt::format("  {}\n", phase_name(key));
}

void append_failures(std::string& out, std::string_view side, const std::vector<SnapshotFailure>& failures) {
  if (failures.empty()) {
    out += fmt::format("Failed in {}: none\n", side);
    return;
  }
  out += fmt::format("Failed in {}: {}\n", side, failures.size());
  for (const SnapshotFailure& failure : failures) {
    out += fmt::format("  {}: {} ({})\n", failure.snapshot, ending_text(failure.outcome), failure.outcome.run);
    // A multi-line error is split and each line is indented by four spaces under its snapshot; an
    // empty line becomes a bare newline, so no line is left holding only blanks.
    for (const std::string_view line : text_lines(failure.outcome.error)) {
      out += line.empty() ? std::string("\n") : fmt::format("    {}\n", line);
    }
  }
}

void append_snapshots(std::string& out, std::string_view title, const std::vector<std::string>& snapshots) {
  if (snapshots.empty()) {
    out += fmt::format("{}: none\n", title);
    return;
  }
  out += fmt::format("{}: {}\n", title, snapshots.size());
  for (const std::string& snapshot : snapshots) out += fmt::format("  {}\n", snapshot);
}

void append_content_changes(std::string& out, const std::vector<ContentChange>& changes) {
  if (changes.empty()) {
    out += "Content differs: none\n";
    return;
  }
  out += fmt::format("Content differs: {}\n", changes.size());
  for (const ContentChange& change : changes) out += fmt::format("  {}: {}\n", change.snapshot, bytes_change(change));
}

// Both files' names and repeat-aware flags padded, so that what follows
// them lines up.
void append_headings(std::string& out, const Comparison& comparison) {
  // "Current " carries a trailing space so that both labels are eight characters wide and the file
  // names start in the same column.
  const std::array headings{std::pair{"Baseline", &comparison.baseline}, std::pair{"Current ", &comparison.current}};
  std::size_t name_width = 0;
  std::size_t flag_width = 0;
  for (const auto& [label, heading] : headings) {
    // Both widths are maxima over the two headings; the name padding uses display width, while the
    // flag names are padded by byte size.
    name_width = std::max(name_width, display_width(heading->file));
    flag_width = std::max(flag_width, repeat_aware_name(heading->repeat_aware).size());
  }
  for (const auto& [label, heading] : headings) {
    const std::string_view flag = repeat_aware_name(heading->repeat_aware);
    out += fmt::format("{}  {}", label, heading->file);
    out += std::string(name_width - display_width(heading->file), ' ');
    out +=
        fmt::format("  repeatAware={}{}  warmup={} iterations={}\n", flag, std::string(flag_width - flag.size(), ' '),
                    count_range_text(heading->warmup), count_range_text(heading->iterations));
  }
}

}  // namespace

std::string text_report(const Comparison& comparison) {
  std::string out;
  append_headings(out, comparison);
  out += '\n';
  // The formatter passed in names each snapshot by its key unchanged.
  const std::vector<std::string> warnings =
      report_warnings(comparison, {.snapshot = [](std::string_view key) { return std::string(key); }});
  for (const std::string& warning : warnings) out += fmt::format("Warning: {}\n", warning);
  // The blank line follows the warnings only when some were printed, so an empty warning list adds
  // no second blank line.
  if (!warnings.empty()) out += '\n';
  append_table(out, comparison.phases);
  out += '\n';
  const Summary& summary = comparison.summary;
  out += fmt::format("Matched phases: {} (by horizon: {} better, {} worse, {} unchanged)\n", comparison.phases.size(),
                     summary.better, summary.worse, summary.unchanged);
  append_only_in(out, "baseline", comparison.only_in_baseline);
  append_only_in(out, "current", comparison.only_in_current);
  // The two ratio labels are padded to the same 32 characters, so the horizon and time means start
  // in one column.
  out += fmt::format("Horizon ratio (geometric mean): {}\n", mean_text(summary.horizon_ratio));
  out += fmt::format("Time ratio (geometric mean):    {}\n", time_mean_text(summary.time_ratio, summary.time_ratio_interval));
  const Coverage& coverage = comparison.coverage;
  append_failures(out, "baseline", coverage.failed_in_baseline);
  append_failures(out, "current", coverage.failed_in_current);
  append_snapshots(out, "Snapshots only in baseline", coverage.only_in_baseline);
  append_snapshots(out, "Snapshots only in current", coverage.only_in_current);
  append_content_changes(out, coverage.content_differs);
  return out;
}

}  // namespace oxu::compare
