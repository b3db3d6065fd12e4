#include <algorithm>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "report_cells.hpp"
#include "reports.hpp"

namespace oxu::compare {
namespace {

enum class Align { Left, Right };

struct Column {
  std::string title;
  Align align;
  std::vector<std::string> cells;  // one per phase
};

using Value = std::function<std::int64_t(const PhaseMetrics&)>;

// "before → after" with both numbers right-aligned, so the arrows line up.
Column pair_column(std::string title, const std::vector<PhaseChange>& phases, const Value& value) {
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
  columns.push_back(
      cell_column("time ratio", Align::Right, phases, [](const auto& c) { return time_ratio_text(c.time_ratio); }));
  return columns;
}

void append_padded(std::string& out, std::string_view text, std::size_t width, Align align) {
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
  if (phases.empty()) {
    out += "No phase is in both files.\n";
    return;
  }
  const std::vector<Column> columns = table_columns(phases);
  std::vector<std::size_t> widths;
  for (const Column& column : columns) {
    std::size_t width = display_width(column.title);
    for (const std::string& cell : column.cells) width = std::max(width, display_width(cell));
    widths.push_back(width);
  }
  append_row(out, columns, widths, [](const Column& column) -> std::string_view { return column.title; });
  for (std::size_t row = 0; row < phases.size(); ++row) {
    append_row(out, columns, widths, [row](const Column& column) -> std::string_view { return column.cells[row]; });
  }
}

void append_only_in(std::string& out, std::string_view side, const std::vector<PhaseKey>& keys) {
  if (keys.empty()) {
    out += fmt::format("Only in {}: none\n", side);
    return;
  }
  out += fmt::format("Only in {}: {}\n", side, keys.size());
  for (const PhaseKey& key : keys) out += fmt::format("  {}\n", phase_name(key));
}

}  // namespace

std::string text_report(const Comparison& comparison) {
  const std::size_t name_width =
      std::max(display_width(comparison.baseline.file), display_width(comparison.current.file));
  std::string out;
  for (const auto& [label, heading] :
       {std::pair{"Baseline", &comparison.baseline}, {"Current ", &comparison.current}}) {
    out += fmt::format("{}  {}", label, heading->file);
    out += std::string(name_width - display_width(heading->file), ' ');
    out += fmt::format("  repeatAware={}\n", repeat_aware_name(heading->repeat_aware));
  }
  out += '\n';
  append_table(out, comparison.phases);
  out += '\n';
  const Summary& summary = comparison.summary;
  out += fmt::format("Matched phases: {} (by horizon: {} better, {} worse, {} unchanged)\n", comparison.phases.size(),
                     summary.better, summary.worse, summary.unchanged);
  append_only_in(out, "baseline", comparison.only_in_baseline);
  append_only_in(out, "current", comparison.only_in_current);
  out += fmt::format("Horizon ratio (geometric mean): {}\n", mean_text(summary.horizon_ratio));
  out += fmt::format("Time ratio (geometric mean):    {}\n", mean_text(summary.time_ratio));
  return out;
}

}  // namespace oxu::compare
