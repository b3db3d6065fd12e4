/*
 * Runs run_compare on two small run files written in SetUp: phase 0 goes from horizon 100 to 101
 * and from 2 to 3 ms, phase 1 from 100 to 99 and from 4 to 6 ms, so one phase got longer and both
 * time ratios are 1.5. fired() sends the report to /dev/null and returns the verdicts, and the
 * cases cover each gate alone, both together, and the interval widened by the run drift.
 */
#include "compare_entry.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_lines.hpp"

namespace oxu::compare {
namespace {

using namespace testing_lines;
namespace fs = std::filesystem;

// Baseline and current: phase 0 one cycle longer, the median time of both
// phases 1.5 times as long (geometric mean 1.5).
class Gates : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once apart; create_directories does not fail
    // on a folder that is already there.
    dir_ = fs::temp_directory_path() / ("oxu-compare-gates-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    write("base.txt", header("a.json") + untagged({.phase = 0, .horizon = 100, .median_ms = "2.000"}) +
                          untagged({.phase = 1, .horizon = 100, .median_ms = "4.000"}));
    write("cur.txt", header("a.json") + untagged({.phase = 0, .horizon = 101, .median_ms = "3.000"}) +
                         untagged({.phase = 1, .horizon = 99, .median_ms = "6.000"}));
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  GateVerdicts fired(CompareArguments arguments) {
    arguments.baseline = (dir_ / "base.txt").string();
    arguments.current = (dir_ / "cur.txt").string();
    std::FILE* sink = std::fopen("/dev/null", "w");
    toolkit::Output out(sink);
    auto lines = run_compare(arguments, out);
    std::fclose(sink);
    EXPECT_TRUE(lines.has_value());
    // On an error the EXPECT fails, and the placeholder line also makes the case comparison fail,
    // naming the case.
    return lines ? *lines : GateVerdicts{.lines = {"(error)"}};
  }

  fs::path dir_;
};

struct GateCase {
  std::string name;
  CompareArguments arguments;
  GateVerdicts verdicts;
};

// Both phases are exactly 1.5 times as slow, so the interval over phases
// is the mean; the drift of whole runs widens it.
TEST_F(Gates, SayWhatTheyJudged) {
  const std::string horizon = "Horizon regression: 1 of 2 matched phases got longer";
  // With a drift of 1 the interval is 1.5 to 1.5, wholly above 1.49, so the gate fails; at a limit
  // of 1.5 it is not above, and the gate passes.
  const std::string time =
      "Time regression: the geometric mean time ratio 1.5000 (95 % interval 1.5000–1.5000) exceeds 1.49";
  const std::string time_passed =
      "Time gate: 2 phases compared, geometric mean time ratio 1.50 (95 % interval 1.50–1.50), limit 1.5: pass";
  // The default drift of 1.25 widens 1.5 to 1.5 / 1.25 = 1.20 and 1.5 x 1.25 = 1.875; a limit of
  // 1.19 lies below that interval, so it fails.
  const std::string drifted =
      "Time regression: the geometric mean time ratio 1.5000 (95 % interval 1.2000–1.8750 with a run drift of "
      "1.25) exceeds 1.19";
  // A limit of 1.49 falls inside 1.20 to 1.88, so the change is inconclusive: a warning and not a
  // failure.
  const std::string drifted_inconclusive =
      "Warning: time change inconclusive: 1.50 (95 % interval 1.20–1.88 with a run drift of 1.25); rerun with more "
      "iterations or fewer jobs per core";
  const GateCase cases[] = {
      {"no gate", {}, {}},
      {"horizon", {.fail_on_horizon_regression = true}, {{horizon}, true}},
      {"time within", {.fail_on_time_ratio = TimeRatioLimit{1.5, "1.5"}, .time_drift = 1}, {{time_passed}, false}},
      {"time above", {.fail_on_time_ratio = TimeRatioLimit{1.49, "1.49"}, .time_drift = 1}, {{time}, true}},
      {"time above the drifted interval", {.fail_on_time_ratio = TimeRatioLimit{1.19, "1.19"}}, {{drifted}, true}},
      {"time within the drifted interval", {.fail_on_time_ratio = TimeRatioLimit{1.49, "1.49"}},
       {{drifted_inconclusive}, false}},
      {"both",
       {.fail_on_horizon_regression = true, .fail_on_time_ratio = TimeRatioLimit{1.49, "1.49"}, .time_drift = 1},
       {{time, horizon}, true}},
  };
  for (const GateCase& c : cases) EXPECT_EQ(fired(c.arguments), c.verdicts) << c.name;
}

// The report is written before the gates refuse to judge, and the refusal
// is the run's error.
TEST_F(Gates, ARefusalFollowsTheReport) {
  // Only phase 0 in the current run leaves phase 1 missing, so the horizon gate refuses to judge.
  write("cur.txt", header("a.json") + untagged({.phase = 0, .horizon = 100}));
  const std::string report = (dir_ / "report.txt").string();
  std::FILE* sink = std::fopen(report.c_str(), "w");
  toolkit::Output out(sink);
  const auto lines = run_compare({.baseline = (dir_ / "base.txt").string(),
                                  .current = (dir_ / "cur.txt").string(),
                                  .fail_on_horizon_regression = true},
                                 out);
  // Closing flushes the buffered report before the file is read back.
  std::fclose(sink);
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error().message,
            "1 phase of the baseline is missing from the current run (--allow-missing accepts missing phases)");
  std::ifstream written(report);
  std::string first;
  std::getline(written, first);
  // A first line of the report shows it was written before the refusal ended the run.
  EXPECT_TRUE(first.starts_with("Baseline  ")) << first;
}

TEST_F(Gates, AShorterOrEqualHorizonPasses) {
  // Phase 0 equal and phase 1 halved: no phase longer, so the gate passes with failed false.
  write("cur.txt", header("a.json") + untagged({.phase = 0, .horizon = 100}) + untagged({.phase = 1, .horizon = 50}));
  EXPECT_EQ(fired({.fail_on_horizon_regression = true}),
            (GateVerdicts{.lines = {"Horizon gate: 2 phases compared, 0 longer: pass"}, .failed = false}));
}

}  // namespace
}  // namespace oxu::compare
