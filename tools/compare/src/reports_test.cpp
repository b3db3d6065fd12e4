#include "reports.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "report_cells.hpp"
#include "run_reader.hpp"
#include "test_lines.hpp"

namespace oxu::compare {
namespace {

using namespace testing_lines;

Comparison compare_texts(const std::string& baseline, const std::string& current) {
  auto before = read_run_text("base.txt", baseline);
  auto after = read_run_text("cur.txt", current);
  EXPECT_TRUE(before && after);
  auto comparison = compare_runs(*before, *after);
  EXPECT_TRUE(comparison.has_value());
  return *comparison;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Display column of the first occurrence of `needle`.
std::size_t column_of(const std::string& line, std::string_view needle) {
  return display_width(std::string_view(line).substr(0, line.find(needle)));
}

TEST(Reports, TextColumnsLineUpWhateverThePathsHold) {
  const Comparison comparison = compare_texts(header("é/ü.json") + untagged({.phase = 0, .horizon = 9}) +
                                                  header("plain.json") + untagged({.phase = 12, .horizon = 123456}),
                                              header("é/ü.json") + untagged({.phase = 0, .horizon = 10}) +
                                                  header("plain.json") + untagged({.phase = 12, .horizon = 1234567}));
  const std::vector<std::string> lines = lines_of(text_report(comparison));
  // Two heading lines and a blank one, the table's title row, then its rows.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(column_of(lines[4], "→"), column_of(lines[5], "→"));
  // The last column is right-aligned: every line of the table ends in the same column.
  EXPECT_EQ(display_width(lines[4]), display_width(lines[3]));
  EXPECT_EQ(display_width(lines[5]), display_width(lines[3]));
  for (const std::string& line : lines) EXPECT_FALSE(line.ends_with(' ')) << line;
}

TEST(Reports, MarkdownCellsStayCellsAndTheTableStaysShort) {
  std::string baseline = header("a|b*c_.json");
  std::string current = header("a|b*c_.json");
  for (std::uint32_t phase = 0; phase <= kMarkdownRows; ++phase) {
    baseline += untagged({.phase = phase});
    current += untagged({.phase = phase, .horizon = 6420 + phase});
  }
  const std::string markdown = markdown_report(compare_texts(baseline, current));
  std::size_t rows = 0;
  for (const std::string& line : lines_of(markdown)) {
    if (!line.starts_with("| a")) continue;
    ++rows;
    EXPECT_TRUE(line.starts_with(R"(| a\|b\*c\_.json | )")) << line;
  }
  EXPECT_EQ(rows, kMarkdownRows);
  EXPECT_NE(markdown.find("| a\\|b\\*c\\_.json | 100 | 6420 → 6520 | +100 | +1.6% |"), std::string::npos);
  EXPECT_NE(markdown.find("\n1 more matched phases are not shown.\n"), std::string::npos);
}

TEST(Reports, JsonHoldsNumbersAsNumbersAndAbsentValuesAsNull) {
  const std::string odd = "quote\" back\\slash \x01 latin1-\xe9.json";
  const Comparison comparison =
      compare_texts(header(odd) + untagged({.phase = 0, .horizon = 0, .median_ms = "0.000"}) + untagged({.phase = 1}),
                    header(odd) + untagged({.phase = 0, .horizon = 8, .median_ms = "0.500"}) + untagged({.phase = 2}));
  const nlohmann::json json = nlohmann::json::parse(json_report(comparison));
  EXPECT_EQ(json["baseline"]["file"], "base.txt");
  EXPECT_EQ(json["current"]["repeatAware"], "true");
  const nlohmann::json& phase = json["phases"][0];
  EXPECT_EQ(phase["snapshot"], "quote\" back\\slash \x01 latin1-\xef\xbf\xbd.json");
  EXPECT_EQ(phase["horizonCycles"]["after"], 8);
  EXPECT_EQ(phase["horizonChangeCycles"], 8);
  EXPECT_TRUE(phase["horizonChangePercent"].is_null());
  EXPECT_TRUE(phase["timeRatio"].is_null());
  EXPECT_EQ(phase["scheduleCodegenMedianMs"]["after"], 0.5);
  EXPECT_EQ(json["onlyInBaseline"][0]["phase"], 1);
  EXPECT_EQ(json["onlyInCurrent"][0]["phase"], 2);
  const nlohmann::json& summary = json["summary"];
  EXPECT_EQ(summary["worse"], 1);
  EXPECT_TRUE(summary["horizonRatioGeometricMean"].is_null());
  EXPECT_EQ(summary["horizonRatioPhases"], 0);
}

}  // namespace
}  // namespace oxu::compare
