/*
 * Tests the regression gates on comparisons that compare_texts builds from run texts written with
 * the test_lines helpers. Table-driven cases check which refusal gate_refusal reports first, and
 * when. A grid of endings per snapshot checks how new_failures_error and gate_refusal together
 * treat a snapshot that failed, could not run or did not finish on either side. Further tests
 * check the named causes of new failures and that waived gates still judge. A final table feeds
 * scattered and slowed synthetic timings to the time gate, with and without run drift, and checks
 * the opening of its verdict line.
 */
#include "gates.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run_reader.hpp"
#include "test_comparison.hpp"
#include "test_lines.hpp"

namespace oxu::compare {
namespace {

using namespace testing_lines;

// The time limit carries its value and the text that verdict lines print.
const CompareArguments kHorizon{.fail_on_horizon_regression = true};
const CompareArguments kTime{.fail_on_time_ratio = TimeRatioLimit{1.1, "1.1"}};

// Takes the arguments by value, so the shared kHorizon and kTime constants stay unchanged.
CompareArguments with(CompareArguments arguments, bool allow_missing, bool allow_single_sample) {
  arguments.allow_missing = allow_missing;
  arguments.allow_single_sample = allow_single_sample;
  return arguments;
}

// Corpus files of two snapshots, timed three times, phase 0 of a.json one
// cycle longer in the current run.
const std::string kBaseline = ok("a.json") + header("a.json") + tagged("a.json", {.phase = 0, .horizon = 100}) +
                              tagged("a.json", {.phase = 1}) + ok("b.json") + header("b.json") +
                              tagged("b.json", {.phase = 0});
// Its a.json phase 0 is 101 cycles against the baseline's 100. Once judged, the horizon gate
// therefore fails.
const std::string kComplete = ok("a.json") + header("a.json") + tagged("a.json", {.phase = 0, .horizon = 101}) +
                              tagged("a.json", {.phase = 1}) + ok("b.json") + header("b.json") +
                              tagged("b.json", {.phase = 0});

CompareArguments allow_mismatch(CompareArguments arguments) {
  arguments.allow_settings_mismatch = true;
  return arguments;
}

// kComplete scheduled with --first-iteration-only.
const std::string kFirstIterationOnly =
    ok("a.json") + header("a.json", 16, false) + tagged("a.json", {.phase = 0, .horizon = 100}) +
    tagged("a.json", {.phase = 1}) + ok("b.json") + header("b.json", 16, false) + tagged("b.json", {.phase = 0});

struct RefusalCase {
  std::string name;
  std::string baseline;
  std::string current;
  CompareArguments arguments;
  // nullopt means the gates may judge this comparison.
  std::optional<std::string> error;
};

TEST(GateDecisions, RefuseToJudgeWhatWasNotCompared) {
  const std::string none_matched = "no phase is in both files, so the gates compared nothing";
  const std::string missing_b =
      "1 phase of the baseline is missing from the current run (--allow-missing accepts "
      "missing phases)";
  const std::string missing_a =
      "2 phases of the baseline are missing from the current run (--allow-missing accepts "
      "missing phases)";
  const std::string extra_c =
      "the runs cover different snapshots: 0 only in the baseline, 1 only in the current run "
      "(--allow-missing accepts missing phases)";
  // The three time ratios are a.json phases 0 and 1 and b.json phase 0. a_once times a.json once,
  // which makes two of them single samples.
  const std::string single =
      "--fail-on-time-ratio needs repeated timings, but 2 of 3 time ratios come from a single "
      "timed run (time with --iterations 3 or more, or pass --allow-single-sample)";
  // b.json failed after its header, a.json did not finish, c.json is new,
  // a.json was timed once.
  const std::string b_failed = ok("a.json") + header("a.json") + tagged("a.json", {.phase = 0, .horizon = 101}) +
                               tagged("a.json", {.phase = 1}) + failed("b.json") + header("b.json");
  const std::string a_unfinished =
      unfinished("a.json") + ok("b.json") + header("b.json") + tagged("b.json", {.phase = 0});
  const std::string c_added = kComplete + ok("c.json") + header("c.json") + tagged("c.json", {});
  const std::string a_once = ok("a.json") + single_run_header("a.json") +
                             tagged("a.json", {.phase = 0, .horizon = 101}) + tagged("a.json", {.phase = 1}) +
                             ok("b.json") + header("b.json") + tagged("b.json", {.phase = 0});
  // With no gate set, even a run where every snapshot failed draws no refusal.
  const std::string all_failed = failed("a.json") + failed("b.json");
  const std::string mismatch =
      "2 snapshots were scheduled with other settings in the two runs: a.json (repeatAware=true in the baseline, "
      "false in the current run), b.json (repeatAware=true in the baseline, false in the current run) "
      "(--allow-settings-mismatch judges them anyway)";
  // Each case isolates one step of gate_refusal's order. In "nothing matched", every snapshot
  // failed in the current run, so no phase matched. In "the baseline covers a snapshot without
  // phases", no phase is missing, but z.json is covered by the baseline alone. In "missing
  // accepted, then single samples", --allow-missing passes both the missing-phase and the coverage
  // checks, so the single-sample check is reached.
  const RefusalCase cases[] = {
      {"complete, horizon gate", kBaseline, kComplete, kHorizon, std::nullopt},
      {"complete, time gate", kBaseline, kComplete, kTime, std::nullopt},
      {"no gate set", kBaseline, all_failed, {}, std::nullopt},
      {"nothing matched", kBaseline + failed("c.json"), failed("a.json") + failed("b.json") + failed("c.json"),
       kHorizon, none_matched},
      {"a failed snapshot's phases are missing", kBaseline, b_failed, kHorizon, missing_b},
      {"missing accepted", kBaseline, b_failed, with(kHorizon, true, false), std::nullopt},
      {"an unfinished snapshot's phases are missing", kBaseline, a_unfinished, kTime, missing_a},
      {"the phases of a snapshot that could not run are missing", kBaseline,
       could_not_run("a.json") + ok("b.json") + header("b.json") + tagged("b.json", {.phase = 0}), kHorizon,
       missing_a},
      {"missing comes before single samples", kBaseline,
       ok("a.json") + single_run_header("a.json") + tagged("a.json", {}) + ok("b.json") + header("b.json") +
           tagged("b.json", {}),
       kTime, missing_b},
      {"a snapshot only in the current run", kBaseline, c_added, kHorizon, extra_c},
      {"a snapshot only in the current run, accepted", kBaseline, c_added, with(kHorizon, true, false), std::nullopt},
      {"the baseline covers a snapshot without phases", kBaseline + failed("z.json"), kComplete, kHorizon,
       "the runs cover different snapshots: 1 only in the baseline, 0 only in the current run (--allow-missing "
       "accepts missing phases)"},
      {"single samples under the time gate", kBaseline, a_once, kTime, single},
      {"single samples in the baseline", a_once, kBaseline, kTime, single},
      {"single samples accepted", kBaseline, a_once, with(kTime, false, true), std::nullopt},
      {"single samples do not concern the horizon gate", kBaseline, a_once, kHorizon, std::nullopt},
      {"missing accepted, then single samples", kBaseline, a_once + failed("c.json"), with(kTime, true, false), single},
      {"settings differ", kBaseline, kFirstIterationOnly, kHorizon, mismatch},
      {"settings differ, under the time gate", kFirstIterationOnly, kComplete, kTime,
       "2 snapshots were scheduled with other settings in the two runs: a.json (repeatAware=false in the "
       "baseline, true in the current run), b.json (repeatAware=false in the baseline, true in the current run) "
       "(--allow-settings-mismatch judges them anyway)"},
      {"settings differ, accepted", kBaseline, kFirstIterationOnly, allow_mismatch(kHorizon), std::nullopt},
      {"settings differ and phases are missing: the settings first", kBaseline,
       ok("a.json") + header("a.json", 16, false) + tagged("a.json", {.phase = 0}), kHorizon,
       "1 snapshot was scheduled with other settings in the two runs: a.json (repeatAware=true in the baseline, "
       "false in the current run) (--allow-settings-mismatch judges them anyway)"},
      {"a snapshot only in one run does not differ in its settings", kBaseline,
       kComplete + ok("c.json") + header("c.json", 16, false) + tagged("c.json", {}), with(kHorizon, true, false),
       std::nullopt},
  };
  for (const RefusalCase& c : cases) {
    // The case name is streamed so a failure shows which row broke.
    EXPECT_EQ(gate_refusal(compare_texts(c.baseline, c.current), c.arguments), c.error) << c.name;
  }
}

// With the waivers given, the gates are judged on what was compared.
TEST(GateDecisions, WaivedGatesStillFire) {
  // b.json failed with no header, so its phase 0 is missing. --allow-missing accepts that, which
  // leaves a.json phases 0 and 1 matched.
  const std::string b_failed = ok("a.json") + header("a.json") + tagged("a.json", {.phase = 0, .horizon = 101}) +
                               tagged("a.json", {.phase = 1}) + failed("b.json");
  const Comparison comparison = compare_texts(kBaseline, b_failed);
  const CompareArguments arguments = with(kHorizon, true, false);
  EXPECT_EQ(gate_refusal(comparison, arguments), std::nullopt);
  // Phase 0's one-cycle growth is the single longer phase out of the two matched.
  EXPECT_EQ(judge_gates(comparison, arguments),
            (GateVerdicts{.lines = {"Horizon regression: 1 of 2 matched phases got longer"}, .failed = true}));
}

// How a snapshot ended in the baseline and in the current run, judged under
// a gate with and without --allow-missing. A snapshot that replayed in the
// baseline and fails in the current run fails every gate run; one that
// could not run or did not finish there is missing, which --allow-missing
// accepts; one without a verdict in the baseline is no regression.
TEST(GateDecisions, ANewFailureFailsEveryGateRun) {
  const std::string new_failure =
      "1 snapshot that replayed in the baseline fails in the current run: a.json (exchange schedule is not "
      "encodable)";
  const std::string missing =
      "1 phase of the baseline is missing from the current run (--allow-missing accepts missing phases)";
  const std::string pass;
  const std::string b_ok = ok("b.json") + header("b.json") + tagged("b.json", {.phase = 0});
  const std::string a_ok = ok("a.json") + header("a.json") + tagged("a.json", {.phase = 0});
  const std::string a_failed = failed("a.json", R"("Error: exchange schedule is not encodable\n\nCaused by:\n    x")");
  // Each entry is one way a.json can appear in a run. Every row adds a b.json that replayed on
  // both sides, so b.json never causes a refusal.
  const std::map<std::string, std::string> a_as = {
      {"ok", a_ok},
      {"replayed (no outcome line)", header("a.json") + tagged("a.json", {.phase = 0})},
      {"failed", a_failed},
      {"could-not-run", could_not_run("a.json")},
      {"unfinished", unfinished("a.json")},
  };
  struct Row {
    std::string baseline;
    std::string current;
    std::string strict;         // the gate's error, or empty when it judges
    std::string allow_missing;  // the same with --allow-missing
  };
  // A could-not-run or unfinished a.json in the current run only leaves phase 0 missing, which
  // --allow-missing accepts. When the baseline's a.json has no phases, a current a.json phase 0 is
  // only in the current run; that refuses nothing, since both runs still cover a.json.
  const Row rows[] = {
      {"ok", "ok", pass, pass},
      {"ok", "failed", new_failure, new_failure},
      {"ok", "could-not-run", missing, pass},
      {"ok", "unfinished", missing, pass},
      {"replayed (no outcome line)", "failed", new_failure, new_failure},
      {"replayed (no outcome line)", "could-not-run", missing, pass},
      {"failed", "ok", pass, pass},
      {"failed", "failed", pass, pass},
      {"failed", "could-not-run", pass, pass},
      {"could-not-run", "failed", pass, pass},
      {"could-not-run", "ok", pass, pass},
      {"unfinished", "failed", pass, pass},
      {"unfinished", "could-not-run", pass, pass},
  };
  // New failures are checked before refusals, so a newly failed snapshot is reported even when
  // phases are also missing.
  const auto judged = [](const Comparison& comparison, const CompareArguments& arguments) {
    if (auto error = new_failures_error(comparison, arguments)) return *error;
    if (auto error = gate_refusal(comparison, arguments)) return *error;
    return std::string();
  };
  for (const Row& row : rows) {
    const Comparison comparison = compare_texts(a_as.at(row.baseline) + b_ok, a_as.at(row.current) + b_ok);
    const std::string name = row.baseline + " → " + row.current;
    EXPECT_EQ(judged(comparison, kHorizon), row.strict) << name;
    EXPECT_EQ(judged(comparison, with(kHorizon, true, false)), row.allow_missing) << name << ", --allow-missing";
    // The time gate with both waivers gives the same results as the horizon gate with
    // --allow-missing.
    EXPECT_EQ(judged(comparison, with(kTime, true, true)), row.allow_missing) << name << ", time gate";
    // With no gate set, even a new failure passes.
    EXPECT_EQ(judged(comparison, {}), pass) << name << ", no gate";
  }
}

TEST(GateDecisions, NewFailuresNamedWithTheirCauses) {
  const std::string baseline = ok("a.json") + header("a.json") + tagged("a.json", {}) + ok("b.json") +
                               header("b.json") + tagged("b.json", {}) + ok("c.json") + header("c.json") +
                               tagged("c.json", {});
  // b.json's error is empty, so its cause falls back to how the bench ended, "signal 11".
  const std::string current = failed("a.json", R"("Error: parse a.json")") + failed("b.json", R"("")", 0, 11) +
                              ok("c.json") + header("c.json") + tagged("c.json", {});
  EXPECT_EQ(new_failures_error(compare_texts(baseline, current), kTime),
            "2 snapshots that replayed in the baseline fail in the current run: a.json (parse a.json), b.json "
            "(signal 11)");
}

// Phases whose median times change by the given factors; every phase's
// fastest and slowest runs lie 10 % either side of its median.
std::string timed_run(const std::vector<double>& medians) {
  // Every field except the four scheduling times is fixed, so horizons never change and only the
  // time gate has anything to judge. The phase number is the index.
  std::string text = header("a.json");
  for (std::size_t i = 0; i < medians.size(); ++i) {
    text += fmt::format(
        "phase={} transfers=40 destinations=111 initialHorizonCycles=100 horizonCycles=100 "
        "endpointLowerBoundCycles=100 lowerBoundGapCycles=0 neighborhoodImprovements=0 rowWords=426 "
        "maximumRowWords=48 scheduleCodegenMinMs={:.3f} scheduleCodegenMedianMs={:.3f} "
        "scheduleCodegenP95Ms={:.3f} scheduleCodegenMaxMs={:.3f} validationMedianMs=0.071 invariants=PASS\n",
        i, 0.9 * medians[i], medians[i], 1.1 * medians[i], 1.1 * medians[i]);
  }
  return text;
}

// The time gate on two runs of one build, whose per-phase times scatter
// by up to a factor 4 either way as a loaded machine's do, and on builds
// slowed by a fixed factor.
TEST(GateDecisions, TheTimeGateLooksPastNoise) {
  // 40 phases of 1 ms; the second run's times scatter around the first's
  // (log ratios drawn from a fixed sequence, spread 0.55, mean 0).
  std::vector<double> first(40, 1.0);
  std::vector<double> second;
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Since 37 and 40 share no factor, (i * 37) % 40 visits each of 0..39 once. The steps k/39 are
    // symmetric about 0.5, so the log ratios -0.95 + 1.9 * step average to 0, and their geometric
    // mean is exactly 1.
    const double step = static_cast<double>((i * 37) % 40) / 39.0;  // 0..1, each value once
    second.push_back(std::exp(-0.95 + 1.9 * step));
  }
  const auto slowed = [&](double factor) {
    // Scaling every time by factor scales every ratio, and hence the geometric mean, by that
    // factor.
    std::vector<double> out = second;
    for (double& time : out) time *= factor;
    return out;
  };
  struct Case {
    std::string name;
    std::vector<double> baseline;
    std::vector<double> current;
    double limit;
    double drift;
    std::string verdict;  // the start of the time gate's line
    bool fails;
  };
  const std::string inconclusive = "Warning: time change inconclusive";
  // The one-build interval 0.83–1.20 straddles 1.1, so that case is inconclusive, while under a
  // limit of 1.25 it passes. Slowed 1.5 times, the low end rises to about 1.25 and fails. Drift
  // 1.25 divides that low end back to about 1.0, which is inconclusive. "slowed 2 times" uses the
  // scattered run as its baseline, so every ratio is exactly 2, and even 2/1.25 = 1.6 exceeds the
  // limit.
  const Case cases[] = {
      {"one build", first, second, 1.1, 1, inconclusive + ": 1.00 (95 % interval 0.83–1.20)", false},
      {"one build, swapped", second, first, 1.1, 1, inconclusive + ": 1.00 (95 % interval 0.83–1.20)", false},
      {"one build, within 1.25", first, second, 1.25, 1, "Time gate: 40 phases compared", false},
      {"one build, 1.2 times slower in the current run", first, slowed(1.2), 1.1, 1, inconclusive, false},
      {"slowed 1.5 times", first, slowed(1.5), 1.1, 1, "Time regression", true},
      {"slowed 2 times", second, slowed(2.0), 1.1, 1, "Time regression", true},
      // A whole run 1.3 times slower is what a run drift of 1.3 allows.
      {"one build, a whole run 1.3 times slower, drift 1.3", first, slowed(1.3), 1.1, 1.3, inconclusive, false},
      {"one build, drift 1.25", first, second, 1.1, 1.25,
       inconclusive + ": 1.00 (95 % interval 0.67–1.50 with a run drift of 1.25)", false},
      {"slowed 1.5 times, drift 1.25", first, slowed(1.5), 1.1, 1.25, inconclusive, false},
      {"slowed 2 times, drift 1.25", first, slowed(2.0), 1.1, 1.25, "Time regression", true},
  };
  for (const Case& c : cases) {
    // The limit's text is formatted from its value, so 1.25 prints as "1.25".
    const CompareArguments arguments{.fail_on_time_ratio = TimeRatioLimit{c.limit, fmt::format("{}", c.limit)},
                                     .time_drift = c.drift};
    const GateVerdicts verdicts = judge_gates(compare_texts(timed_run(c.baseline), timed_run(c.current)), arguments);
    // Only the time gate is set, so exactly one verdict line is expected.
    ASSERT_EQ(verdicts.lines.size(), 1u) << c.name;
    EXPECT_TRUE(verdicts.lines[0].starts_with(c.verdict)) << c.name << ": " << verdicts.lines[0];
    EXPECT_EQ(verdicts.failed, c.fails) << c.name;
  }
}

}  // namespace
}  // namespace oxu::compare
