/*
 * Tests compare_runs and geometric_mean on run files built as text from the test_lines helpers and
 * parsed with read_run_text. Each test sets up a baseline and a current run, compares them, and
 * checks one part of the Comparison: phase matching and worst-first order, percentages when a
 * horizon grew from 0, the tile-count check, each side's repeat awareness, time ratios and their
 * mean, snapshot coverage and failures, and single-sample marks. The two helpers record a parse or
 * compare error as a test failure and return an empty value, so the remaining expectations still
 * run and report.
 */
#include "comparison.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report_cells.hpp"
#include "run_reader.hpp"
#include "test_lines.hpp"

namespace oxu::compare {
namespace {

using namespace testing_lines;

// The name is the one compare_runs later uses in its error messages, as in "64 tiles in base.txt".
// On a read error this records the reader's message as a failure and returns an empty RunFile.
RunFile run(std::string name, const std::string& text) {
  auto file = read_run_text(std::move(name), text);
  EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().message);
  return file ? std::move(*file) : RunFile{};
}

// Records a compare error with its message and hands back an empty Comparison, so a test goes on
// to its own expectations.
Comparison compare(const RunFile& baseline, const RunFile& current) {
  auto comparison = compare_runs(baseline, current);
  EXPECT_TRUE(comparison.has_value()) << (comparison ? "" : comparison.error().message);
  return comparison ? std::move(*comparison) : Comparison{};
}

// Keys in the order compare_runs stored the matched phases, so one expectation can check the whole
// worst-first order.
std::vector<PhaseKey> order(const Comparison& comparison) {
  std::vector<PhaseKey> keys;
  for (const PhaseChange& change : comparison.phases) keys.push_back(change.key);
  return keys;
}

// a.json: phase 0 worse by 10%, phase 1 better, phase 2 unchanged, phase 3
// only in the baseline; b.json: phase 0 worse by 10% with more cycles,
// phase 4 only in the current run.
TEST(Comparison, MatchesPhasesAndOrdersWorstFirst) {
  const RunFile baseline =
      run("base.txt", header("a.json") + untagged({.phase = 0, .horizon = 1000}) +
                          untagged({.phase = 1, .horizon = 1000}) + untagged({.phase = 2, .horizon = 500}) +
                          untagged({.phase = 3}) + header("b.json") + untagged({.phase = 0, .horizon = 2000}));
  const RunFile current =
      run("cur.txt", header("a.json") + untagged({.phase = 0, .horizon = 1100}) +
                         untagged({.phase = 1, .horizon = 900}) + untagged({.phase = 2, .horizon = 500}) +
                         header("b.json") + untagged({.phase = 0, .horizon = 2200}) + untagged({.phase = 4}));
  const Comparison comparison = compare(baseline, current);
  // Both phase 0 changes are +10 %, so cycles break the tie: b.json grew 200 and a.json 100,
  // putting b.json first. Next comes a.json phase 2 at 0 %, then a.json phase 1 at -10 %. The
  // unmatched phases 3 and 4 are not in this list.
  EXPECT_EQ(order(comparison), (std::vector<PhaseKey>{{"b.json", 0}, {"a.json", 0}, {"a.json", 2}, {"a.json", 1}}));
  // b.json phase 0: 2200 - 2000 = 200 cycles.
  EXPECT_EQ(comparison.phases[0].horizon_change_cycles, 200);
  EXPECT_EQ(percent_text(comparison.phases[0].horizon_change_percent), "+10.0%");
  // The last entry is a.json phase 1: 900 - 1000 = -100 cycles, which is -10 % of its 1000-cycle
  // baseline.
  EXPECT_EQ(signed_cycles(comparison.phases[3].horizon_change_cycles), "-100");
  EXPECT_EQ(percent_text(comparison.phases[3].horizon_change_percent), "-10.0%");
  EXPECT_EQ(comparison.only_in_baseline, (std::vector<PhaseKey>{{"a.json", 3}}));
  EXPECT_EQ(comparison.only_in_current, (std::vector<PhaseKey>{{"b.json", 4}}));
  const Summary& summary = comparison.summary;
  // Better is a.json phase 1; worse is both phase 0s; unchanged is a.json phase 2.
  EXPECT_EQ(summary.better, 1u);
  EXPECT_EQ(summary.worse, 2u);
  EXPECT_EQ(summary.unchanged, 1u);
  // All four matched phases have a nonzero baseline horizon. The unmatched phases 3 and 4 stay out
  // of the mean.
  EXPECT_EQ(summary.horizon_ratio.phases, 4u);
  // The ratios after/before are 1100/1000, 900/1000, 500/500 and 2200/2000. Their geometric mean
  // is the fourth root of the product.
  EXPECT_NEAR(*summary.horizon_ratio.mean, std::pow(1.1 * 0.9 * 1.0 * 1.1, 0.25), 1e-12);
}

// A horizon that grew from 0 has no percentage but is the worst change.
TEST(Comparison, GrowthFromAZeroHorizonComesFirst) {
  const RunFile baseline =
      run("base.txt", header("a.json") + untagged({.phase = 0, .horizon = 0}) + untagged({.phase = 1, .horizon = 100}));
  const RunFile current =
      run("cur.txt", header("a.json") + untagged({.phase = 0, .horizon = 5}) + untagged({.phase = 1, .horizon = 200}));
  const Comparison comparison = compare(baseline, current);
  // Phase 0 grew only 5 cycles and has no percentage, yet it sorts ahead of phase 1's +100 %.
  EXPECT_EQ(order(comparison), (std::vector<PhaseKey>{{"a.json", 0}, {"a.json", 1}}));
  EXPECT_EQ(percent_text(comparison.phases[0].horizon_change_percent), "n/a");
  // Only phase 1 has a nonzero baseline horizon, so the horizon mean covers one phase.
  EXPECT_EQ(comparison.summary.horizon_ratio.phases, 1u);
}

TEST(Comparison, ADifferentChipIsAnError) {
  // The second header argument is the snapshot's tile count. a.json exists only in the baseline,
  // so its 16 tiles are never checked against anything.
  const RunFile baseline = run("base.txt", header("a.json", 16) + untagged({}) + header("b.json", 64) + untagged({}));
  const RunFile current = run("cur.txt", header("b.json", 128) + untagged({.phase = 1}));
  const auto comparison = compare_runs(baseline, current);
  ASSERT_FALSE(comparison.has_value());
  // The error names the snapshot and both files by the names given to run.
  EXPECT_EQ(comparison.error().message, "snapshot b.json has 64 tiles in base.txt but 128 tiles in cur.txt");
}

TEST(Comparison, HeadingTellsEachSidesRepeatAwareness) {
  const RunFile baseline = run("base.txt", header("a.json", 16, true) + untagged({}));
  const RunFile current =
      run("cur.txt", header("a.json", 16, false) + untagged({}) + header("b.json", 16, true) + untagged({}));
  const Comparison comparison = compare(baseline, current);
  EXPECT_EQ(comparison.baseline.file, "base.txt");
  EXPECT_EQ(comparison.baseline.repeat_aware, RepeatAware::True);
  // The current run schedules a.json with repeat awareness off and b.json with it on, so its
  // heading reads Mixed.
  EXPECT_EQ(comparison.current.repeat_aware, RepeatAware::Mixed);
  // With the arguments swapped, the current side is the baseline file, whose only header is
  // repeat-aware.
  EXPECT_EQ(compare(current, baseline).current.repeat_aware, RepeatAware::True);
  // A file whose every header has repeat awareness off reads False.
  EXPECT_EQ(compare(run("x", header("a.json", 16, false) + untagged({})), baseline).baseline.repeat_aware,
            RepeatAware::False);
}

// Phase 0 took no measurable time in the baseline: no ratio, and it stays
// out of the mean; phase 1 took none in the current run: ratio 0, also out
// of the mean, which covers only phases timed on both sides.
TEST(Comparison, TimeRatiosNeedMeasuredTimes) {
  const RunFile baseline =
      run("base.txt", header("a.json") + untagged({.phase = 0, .median_ms = "0.000"}) +
                          untagged({.phase = 1, .median_ms = "2.000"}) + untagged({.phase = 2, .median_ms = "1.000"}) +
                          untagged({.phase = 3, .median_ms = "4.000"}));
  const RunFile current =
      run("cur.txt", header("a.json") + untagged({.phase = 0, .median_ms = "1.000"}) +
                         untagged({.phase = 1, .median_ms = "0.000"}) + untagged({.phase = 2, .median_ms = "2.000"}) +
                         untagged({.phase = 3, .median_ms = "8.000"}));
  const Comparison comparison = compare(baseline, current);
  // A baseline median of 0 leaves no ratio to form, so the ratio is shown as n/a.
  EXPECT_EQ(time_ratio_text(comparison.phases[0].time_ratio), "n/a");
  // A current median of 0 gives the ratio 0. That ratio is still kept out of the mean.
  EXPECT_EQ(time_ratio_text(comparison.phases[1].time_ratio), "0.00");
  EXPECT_EQ(time_ratio_text(comparison.phases[2].time_ratio), "2.00");
  // Only phases 2 (2/1) and 3 (8/4) are timed on both sides. Both ratios are 2, so their geometric
  // mean is 2.
  EXPECT_EQ(comparison.summary.time_ratio.phases, 2u);
  EXPECT_DOUBLE_EQ(*comparison.summary.time_ratio.mean, 2.0);
}

// A ratio beyond the largest double (possible from hostile files) is shown
// as unknown and kept out of the mean, so no report ever holds "inf".
TEST(Comparison, TimeRatiosStayFinite) {
  // The median 1e-21 against 1e300 gives a ratio of 1e321, which is beyond the largest double.
  const std::string tiny = "0." + std::string(20, '0') + "1";
  const std::string huge = "1" + std::string(300, '0') + ".000";
  const RunFile baseline = run("base.txt", header("a.json") + untagged({.phase = 0, .median_ms = tiny}) +
                                               untagged({.phase = 1, .median_ms = "1.000"}));
  const RunFile current = run("cur.txt", header("a.json") + untagged({.phase = 0, .median_ms = huge}) +
                                             untagged({.phase = 1, .median_ms = "3.000"}));
  const Comparison comparison = compare(baseline, current);
  EXPECT_EQ(time_ratio_text(comparison.phases[0].time_ratio), "n/a");
  // Only phase 1's ratio of 3 remains in the mean.
  EXPECT_EQ(comparison.summary.time_ratio.phases, 1u);
  EXPECT_DOUBLE_EQ(*comparison.summary.time_ratio.mean, 3.0);
}

// The baseline, a corpus of four snapshots that all ran; the current run of
// the same corpus: a.json read from a changed file and run without its
// phase 1, b.json failed after its phase 0, c.json cut short, d.json gone,
// e.json new.
TEST(Comparison, CoverageFailuresAndContent) {
  // The third argument to ok is the snapshot's byte count, which is reported later as bytes_before
  // and bytes_after.
  const RunFile baseline = run(
      "base.txt", ok("a.json", digest('1'), "100") + header("a.json") + tagged("a.json", {.phase = 0}) +
                      tagged("a.json", {.phase = 1}) + ok("b.json", digest('2')) + header("b.json") +
                      tagged("b.json", {.phase = 0}) + tagged("b.json", {.phase = 1}) + tagged("b.json", {.phase = 2}) +
                      ok("c.json") + header("c.json") + tagged("c.json", {.phase = 0}) + ok("d.json") +
                      header("d.json") + tagged("d.json", {.phase = 0}));
  const RunFile current =
      run("cur.txt", ok("a.json", digest('f'), "120") + header("a.json") + tagged("a.json", {.phase = 0}) +
                         failed("b.json", R"("Error: phase 1\n\nCaused by:\n    overlap")", 1) + header("b.json") +
                         tagged("b.json", {.phase = 0}) + unfinished("c.json") + ok("e.json") + header("e.json") +
                         tagged("e.json", {.phase = 0}));
  const Comparison comparison = compare(baseline, current);
  // Only a.json phase 0 and b.json phase 0 have metrics lines in both runs.
  EXPECT_EQ(order(comparison), (std::vector<PhaseKey>{{"a.json", 0}, {"b.json", 0}}));
  EXPECT_EQ(comparison.only_in_baseline,
            (std::vector<PhaseKey>{{"a.json", 1}, {"b.json", 1}, {"b.json", 2}, {"c.json", 0}, {"d.json", 0}}));
  // These are b.json phases 1 and 2 (failed) and c.json phase 0 (unfinished). a.json phase 1
  // belongs to a snapshot that ended ok, and d.json has no outcome in the current run, so neither
  // counts.
  EXPECT_EQ(comparison.missing_with_failure, 3u);  // b.json's and c.json's
  const Coverage& coverage = comparison.coverage;
  // c.json is not listed: its unfinished outcome line covers it, even without a header.
  EXPECT_EQ(coverage.only_in_baseline, std::vector<std::string>{"d.json"});
  EXPECT_EQ(coverage.only_in_current, std::vector<std::string>{"e.json"});
  ASSERT_EQ(coverage.content_differs.size(), 1u);  // b.json's fingerprint is on one side only
  EXPECT_EQ(coverage.content_differs[0].snapshot, "a.json");
  EXPECT_EQ(coverage.content_differs[0].bytes_before, 100);
  EXPECT_EQ(coverage.content_differs[0].bytes_after, 120);
  EXPECT_TRUE(coverage.failed_in_baseline.empty());
  // The unfinished c.json counts as failed beside b.json, and the two come in key order.
  ASSERT_EQ(coverage.failed_in_current.size(), 2u);
  EXPECT_EQ(coverage.failed_in_current[0].snapshot, "b.json");
  EXPECT_EQ(coverage.failed_in_current[0].outcome.error, "Error: phase 1\n\nCaused by:\n    overlap");
  EXPECT_EQ(coverage.failed_in_current[1].snapshot, "c.json");
  EXPECT_EQ(coverage.failed_in_current[1].outcome.outcome, Outcome::Unfinished);
}

// A single run's output has headers and no outcome lines: its snapshots are
// those of its headers, and it fingerprints nothing.
TEST(Comparison, CoverageOfSingleRuns) {
  // b.json has only a failed outcome line and no header.
  const RunFile corpus =
      run("base.txt", ok("a.json", digest('1')) + header("a.json") + tagged("a.json", {}) + failed("b.json"));
  // The header path "./a.json" matches the baseline's a.json, as the empty only_in_current and the
  // single matched phase show.
  const RunFile single = run("cur.txt", header("./a.json") + untagged({}));
  const Comparison comparison = compare(corpus, single);
  // b.json is covered by its outcome line alone, so it is the one snapshot the single run lacks.
  EXPECT_EQ(comparison.coverage.only_in_baseline, std::vector<std::string>{"b.json"});
  EXPECT_TRUE(comparison.coverage.only_in_current.empty());
  // The single run has no outcome lines and so no fingerprints, which leaves nothing to compare
  // contents by.
  EXPECT_TRUE(comparison.coverage.content_differs.empty());
  EXPECT_EQ(comparison.coverage.failed_in_baseline.size(), 1u);
  EXPECT_EQ(comparison.phases.size(), 1u);
}

// A time ratio is a single sample when either side timed its phase once;
// the count covers the ratios in the mean only.
TEST(Comparison, TimeRatiosOfSingleTimedRuns) {
  // The fourth header argument makes a.json's baseline phases single timed runs. In the current
  // run, b.json's second header does the same for phases 1 and 2.
  const RunFile baseline =
      run("base.txt", header("a.json", 16, true, 1) + untagged({.phase = 0}) + untagged({.phase = 1}) +
                          header("b.json") + untagged({.phase = 0}) + untagged({.phase = 1}) + untagged({.phase = 2}));
  const RunFile current =
      run("cur.txt", header("a.json") + untagged({.phase = 0}) + untagged({.phase = 1, .median_ms = "0.000"}) +
                         header("b.json") + untagged({.phase = 0}) + header("b.json", 16, true, 1) +
                         untagged({.phase = 1}) + untagged({.phase = 2}));
  const Comparison comparison = compare(baseline, current);
  std::vector<std::pair<PhaseKey, bool>> marks;
  for (const PhaseChange& change : comparison.phases) marks.emplace_back(change.key, change.time_ratio_single_sample);
  // a.json phase 1 keeps its single-sample mark even though its ratio is 0 and stays out of the
  // mean.
  EXPECT_EQ(marks, (std::vector<std::pair<PhaseKey, bool>>{{{"a.json", 0}, true},
                                                           {{"a.json", 1}, true},
                                                           {{"b.json", 0}, false},
                                                           {{"b.json", 1}, true},
                                                           {{"b.json", 2}, true}}));
  EXPECT_EQ(comparison.summary.time_ratio.phases, 4u);  // a.json phase 1 took no time in the current run
  // Of the four ratios in the mean, a.json phase 0 and b.json phases 1 and 2 are single samples.
  // a.json phase 1 is marked but not counted.
  EXPECT_EQ(comparison.summary.single_sample_time_ratios, 3u);
}

// An expected mean of nullopt stands for the case where geometric_mean returns no mean at all.
struct MeanCase {
  std::vector<double> ratios;
  std::optional<double> mean;
};

TEST(Comparison, GeometricMean) {
  // Examples: {4, 1} gives the square root of 4, which is 2. {0.5, 2, 1} gives the cube root of 1,
  // which is 1. A zero ratio forces 0. A thousand ratios of 1e300 would overflow as a plain
  // product, yet the mean must come out as 1e300.
  const MeanCase cases[] = {
      {{}, std::nullopt},     {{2.0}, 2.0},      {{4.0, 1.0}, 2.0},
      {{0.5, 2.0, 1.0}, 1.0}, {{3.0, 0.0}, 0.0}, {std::vector<double>(1000, 1e300), 1e300},  // no overflow on the way
  };
  for (const MeanCase& c : cases) {
    const RatioMean mean = geometric_mean(c.ratios);
    // phases counts every ratio passed in, the zero one included.
    EXPECT_EQ(mean.phases, c.ratios.size());
    ASSERT_EQ(mean.mean.has_value(), c.mean.has_value());
    if (c.mean) {
      // The tolerance is relative to the expected mean. For an expected 0 it is 0, so that mean
      // must be exactly 0.
      EXPECT_NEAR(*mean.mean, *c.mean, *c.mean * 1e-9);
    }
  }
}

}  // namespace
}  // namespace oxu::compare
