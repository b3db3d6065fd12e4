/*
 * Tests the text, Markdown and JSON reports and the warning sentences on comparisons that
 * compare_texts builds from two run texts made with the testing_lines builders. The tests check
 * that text columns line up for multibyte paths, and that Markdown escapes its cells, fences error
 * text and cuts long tables, lists and errors. They also check that JSON keeps numbers as numbers
 * and absent values as null, and that a few changed snapshots are named while many are only
 * counted.
 */
#include "reports.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "report_cells.hpp"
#include "report_warnings.hpp"
#include "run_reader.hpp"
#include "test_comparison.hpp"
#include "test_lines.hpp"

namespace oxu::compare {
namespace {

using namespace testing_lines;

// getline splits at line feeds, so a final line feed yields no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Display column of the first occurrence of `needle`.
std::size_t column_of(const std::string& line, std::string_view needle) {
  // When the needle is absent, find gives npos and substr keeps the whole line, so the result is
  // the width of the full line.
  return display_width(std::string_view(line).substr(0, line.find(needle)));
}

TEST(Reports, TextColumnsLineUpWhateverThePathsHold) {
  // The first path has two-byte characters, so its byte count and column count differ. The
  // horizons each gain a digit (9 to 10, 123456 to 1234567), so the rows need different widths.
  const Comparison comparison = compare_texts(header("é/ü.json") + untagged({.phase = 0, .horizon = 9}) +
                                                  header("plain.json") + untagged({.phase = 12, .horizon = 123456}),
                                              header("é/ü.json") + untagged({.phase = 0, .horizon = 10}) +
                                                  header("plain.json") + untagged({.phase = 12, .horizon = 1234567}));
  const std::vector<std::string> lines = lines_of(text_report(comparison));
  // Two heading lines and a blank one, the table's title row, then its rows.
  ASSERT_GE(lines.size(), 6u);
  // lines[4] and lines[5] are the two phase rows, and their arrows must share a display column.
  EXPECT_EQ(column_of(lines[4], "→"), column_of(lines[5], "→"));
  // The last column is right-aligned: every line of the table ends in the same column.
  EXPECT_EQ(display_width(lines[4]), display_width(lines[3]));
  EXPECT_EQ(display_width(lines[5]), display_width(lines[3]));
  for (const std::string& line : lines) EXPECT_FALSE(line.ends_with(' ')) << line;
}

TEST(Reports, MarkdownCellsStayCellsAndTheTableStaysShort) {
  // '|', '*' and '_' are Markdown syntax, and the rows below expect each of them escaped with a
  // backslash.
  std::string baseline = header("a|b*c_.json");
  std::string current = header("a|b*c_.json");
  // Phases 0 through kMarkdownRows make 101 matched phases, one more than the cap. Phase N grows
  // by N cycles from 6420.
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
  // The row for phase 100 shows 100 cycles over 6420, which is 1.557 % and prints as "+1.6%".
  EXPECT_NE(markdown.find("| a\\|b\\*c\\_.json | 100 | 6420 → 6520 | +100 | +1.6% |"), std::string::npos);
  EXPECT_NE(markdown.find("\n1 more matched phases are not shown.\n"), std::string::npos);
}

TEST(Reports, JsonHoldsNumbersAsNumbersAndAbsentValuesAsNull) {
  // The name holds a quote, a backslash, a control byte and a lone byte that is not valid UTF-8.
  const std::string odd = "quote\" back\\slash \x01 latin1-\xe9.json";
  const Comparison comparison =
      compare_texts(header(odd) + untagged({.phase = 0, .horizon = 0, .median_ms = "0.000"}) + untagged({.phase = 1}),
                    header(odd) + untagged({.phase = 0, .horizon = 8, .median_ms = "0.500"}) + untagged({.phase = 2}));
  const nlohmann::json json = nlohmann::json::parse(json_report(comparison));
  EXPECT_EQ(json["baseline"]["file"], "base.txt");
  EXPECT_EQ(json["current"]["repeatAware"], true);
  const nlohmann::json& phase = json["phases"][0];
  // The quote, backslash and control byte survive the JSON round trip, while the invalid byte
  // comes back as U+FFFD (bytes EF BF BD).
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
  // The only matched phase has a zero baseline horizon, so the horizon ratio mean is null over 0
  // phases.
  EXPECT_TRUE(summary["horizonRatioGeometricMean"].is_null());
  EXPECT_EQ(summary["horizonRatioPhases"], 0);
}

// The marks of single timed runs leave the decimals in line, and a note
// below the table explains them.
TEST(Reports, SingleSampleMarksKeepTheDecimalsInLine) {
  // Baseline a.json has a single timed iteration. The current medians set the time ratios to 10.00
  // and 2.00, so the two rows differ by an integer digit and by the star.
  const Comparison comparison =
      compare_texts(header("a.json", 16, true, 1) + untagged({.phase = 0}) + header("b.json") + untagged({.phase = 0}),
                    header("a.json") + untagged({.phase = 0, .median_ms = "8.660"}) + header("b.json") +
                        untagged({.phase = 0, .median_ms = "1.732"}));
  const std::vector<std::string> lines = lines_of(text_report(comparison));
  const auto row = std::ranges::find_if(lines, [](const std::string& line) { return line.starts_with("a.json"); });
  const auto other = std::ranges::find_if(lines, [](const std::string& line) { return line.starts_with("b.json"); });
  ASSERT_NE(row, lines.end());
  ASSERT_NE(other, lines.end());
  EXPECT_TRUE(row->ends_with("10.00*")) << *row;
  EXPECT_TRUE(other->ends_with(" 2.00")) << *other;
  // The decimal points share a column, so the star sits past the last digit and the number keeps
  // its place.
  EXPECT_EQ(display_width(row->substr(0, row->rfind('.'))), display_width(other->substr(0, other->rfind('.'))));
  EXPECT_EQ(*(other + 1), "* a time ratio from a single timed run (iterations=1) on one side or both");
  EXPECT_NE(std::ranges::find(lines, "Warning: 1 of 2 time ratios come from a single timed run (marked *)"),
            lines.end());

  const std::string markdown = markdown_report(comparison);
  // Markdown escapes the star both in the cell and in the warning.
  EXPECT_NE(markdown.find("| 10.00\\* |\n"), std::string::npos);
  EXPECT_NE(markdown.find("| 2.00 |\n"), std::string::npos);
  EXPECT_NE(markdown.find("> **Warning:** 1 of 2 time ratios come from a single timed run (marked \\*)\n"),
            std::string::npos);
}

// Error text keeps its lines, indented under its snapshot, without blanks
// at the ends of lines.
TEST(Reports, TextListsFailuresWithTheirErrorText) {
  // c.json ends with exit 0 and signal 9, which reports as "signal 9". d.json is unfinished and
  // e.json could not run.
  const Comparison comparison =
      compare_texts(ok("a.json") + header("a.json") + tagged("a.json", {}) + failed("b.json", R"("Error: b")", 2),
                    ok("a.json") + header("a.json") + tagged("a.json", {}) +
                        failed("b.json", R"("Error: parse b.json\n\nCaused by:\n    EOF\n")", 1) +
                        failed("c.json", R"("")", 0, 9) + unfinished("d.json") + could_not_run("e.json"));
  const std::string text = text_report(comparison);
  // The blank line inside b.json's error stays empty rather than indented, and c.json's empty
  // error adds no line. c.json, d.json and e.json are absent from the baseline and listed as only
  // in current.
  const std::string expected =
      "Failed in baseline: 1\n"
      "  b.json: exit 2 (runs/000001)\n"
      "    Error: b\n"
      "Failed in current: 4\n"
      "  b.json: exit 1 (runs/000001)\n"
      "    Error: parse b.json\n"
      "\n"
      "    Caused by:\n"
      "        EOF\n"
      "  c.json: signal 9 (runs/000001)\n"
      "  d.json: did not finish (runs/000002)\n"
      "  e.json: could not run (runs/000003)\n"
      "    could not run on b7: no answer\n"
      "Snapshots only in baseline: none\n"
      "Snapshots only in current: 3\n"
      "  c.json\n"
      "  d.json\n"
      "  e.json\n"
      "Content differs: none\n";
  ASSERT_TRUE(text.ends_with(expected)) << text;
}

// A fence longer than any backtick run of the error text, so that the text
// cannot end its code block; long lists are cut like the table.
TEST(Reports, MarkdownFailuresStayInTheirBlocksAndListsStayShort) {
  std::string current = header("a.json") + untagged({});
  // f000 to f100 are 101 failures and x.json adds one more, so 102 in all. The first 100 are
  // listed and the other 2 are counted.
  for (std::size_t i = 0; i <= kMarkdownRows; ++i) current += failed(fmt::format("f{:03}.json", i));
  current += failed("x.json");
  const std::string markdown = markdown_report(compare_texts(header("a.json") + untagged({}), current));
  EXPECT_NE(markdown.find("- Failed in current: 102\n"), std::string::npos);
  EXPECT_NE(markdown.find("  - f099.json: exit 1 (runs/000001)\n"), std::string::npos);
  EXPECT_EQ(markdown.find("f100.json: exit"), std::string::npos);
  EXPECT_NE(markdown.find("  - and 2 more\n"), std::string::npos);

  // The error holds a run of four backticks, so the fence must be five backticks long.
  const std::string fenced = markdown_report(compare_texts(
      header("a.json") + untagged({}), header("a.json") + untagged({}) + failed("x.json", R"("Error: ````\n| cell")")));
  EXPECT_NE(fenced.find("    `````\n    Error: ````\n    | cell\n    `````\n"), std::string::npos) << fenced;

  // A long report keeps its first lines; the count of the rest closes the block.
  std::string long_error = "\"Error: parse x.json";
  for (std::size_t line = 1; line <= kMarkdownErrorLines + 2; ++line) long_error += fmt::format("\\nline {}", line);
  long_error += '"';
  const std::string cut =
      markdown_report(compare_texts(header("a.json") + untagged({}), header("a.json") + untagged({}) +
                                                                         failed("x.json", long_error)));
  EXPECT_NE(cut.find(fmt::format("    line {}\n    ... 3 more lines\n    ```\n", kMarkdownErrorLines - 1)),
            std::string::npos)
      << cut;
  EXPECT_EQ(cut.find(fmt::format("line {}\n", kMarkdownErrorLines)), std::string::npos) << cut;
}

TEST(Reports, JsonTellsFailuresCoverageAndTimings) {
  // a.json changes digest and size (10 to 12 bytes) and has one timed iteration in the baseline.
  // gone.json exists only in the baseline. In the current run b.json keeps repeatAware on while
  // a.json turns it off, and d.json ends with exit 0 and signal 6.
  const Comparison comparison =
      compare_texts(ok("a.json", digest('1'), "10") + header("a.json", 16, true, 1) + tagged("a.json", {}) +
                        ok("gone.json") + header("gone.json") + tagged("gone.json", {}),
                    ok("a.json", digest('2'), "12") + header("a.json", 16, false, 3, 1) + tagged("a.json", {}) +
                        header("b.json", 16, true, 5) + tagged("b.json", {}) + unfinished("c.json") +
                        failed("d.json", R"("Error: x \u003d y\n")", 0, 6));
  const nlohmann::json json = nlohmann::json::parse(json_report(comparison));
  EXPECT_EQ(json["baseline"]["repeatAware"], true);
  // Mixed has no JSON boolean, so it is written as null.
  EXPECT_TRUE(json["current"]["repeatAware"].is_null());  // mixed
  // Ranges span all headers of a side: baseline a.json has 1 iteration and gone.json has 3.
  EXPECT_EQ(json["baseline"]["iterations"], (nlohmann::json{{"min", 1}, {"max", 3}}));
  EXPECT_EQ(json["current"]["warmup"], (nlohmann::json{{"min", 0}, {"max", 1}}));
  EXPECT_EQ(json["current"]["iterations"], (nlohmann::json{{"min", 3}, {"max", 5}}));
  EXPECT_EQ(json["phases"][0]["timeRatioSingleSample"], true);
  EXPECT_EQ(json["failedInBaseline"], nlohmann::json::array());
  EXPECT_EQ(json["failedInCurrent"], nlohmann::json::parse(R"([
              {"snapshot": "c.json", "outcome": "unfinished", "exit": null, "signal": null, "run": "runs/000002",
               "error": ""},
              {"snapshot": "d.json", "outcome": "failed", "exit": 0, "signal": 6, "run": "runs/000001",
               "error": "Error: x = y\n"}])"));
  EXPECT_EQ(json["snapshotsOnlyInBaseline"], nlohmann::json::array({"gone.json"}));
  EXPECT_EQ(json["snapshotsOnlyInCurrent"], nlohmann::json::array({"b.json", "c.json", "d.json"}));
  EXPECT_EQ(json["contentDiffers"],
            nlohmann::json::parse(R"([{"snapshot": "a.json", "bytes": {"before": 10, "after": 12}}])"));
  // The expected order is the order in which report_warnings checks. gone.json's phase is missing,
  // but gone.json did not fail, hence "0 of 1".
  EXPECT_EQ(json["warnings"], nlohmann::json::parse(R"json([
      "1 snapshot was scheduled with other settings in the two runs: a.json (repeatAware=true in the baseline, false in the current run)",
      "1 phase of the baseline is missing from the current run (0 of 1 in snapshots that failed or did not finish there)",
      "the runs cover different snapshots: 1 only in the baseline, 3 only in the current run",
      "the content of snapshot a.json differs between the runs",
      "1 of 1 time ratio comes from a single timed run (marked *)"])json"));
  EXPECT_EQ(json["summary"]["timeRatioSingleSamplePhases"], 1);
}

// One case of the table below: how many snapshots change content, and the single warning expected.
struct ContentCase {
  std::size_t changed;
  std::string warning;
};

TEST(Reports, ContentWarningsNameFewSnapshotsAndCountMany) {
  // The cases straddle kNamedSnapshots: two and three snapshots are named, four are counted.
  const ContentCase cases[] = {
      {2, "the content of snapshots s0.json and s1.json differs between the runs"},
      {3, "the content of snapshots s0.json, s1.json and s2.json differs between the runs"},
      {4, "the content of 4 snapshots differs between the runs"},
  };
  for (const ContentCase& c : cases) {
    std::string baseline;
    std::string current;
    for (std::size_t i = 0; i < c.changed; ++i) {
      const std::string name = fmt::format("s{}.json", i);
      // Each snapshot keeps its name and changes only its digest, so the content warning is the
      // only warning expected.
      baseline += ok(name, digest('1')) + header(name) + tagged(name, {});
      current += ok(name, digest('2')) + header(name) + tagged(name, {});
    }
    const std::vector<std::string> warnings = report_warnings(
        compare_texts(baseline, current), {.snapshot = [](std::string_view key) { return std::string(key); }});
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.changed;
  }
}

}  // namespace
}  // namespace oxu::compare
