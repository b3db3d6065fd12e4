#include "gates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run_reader.hpp"
#include "test_comparison.hpp"
#include "test_lines.hpp"

namespace oxu::compare {
namespace {

using namespace testing_lines;

const CompareArguments kHorizon{.fail_on_horizon_regression = true};
const CompareArguments kTime{.fail_on_time_ratio = TimeRatioLimit{1.1, "1.1"}};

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
const std::string kComplete = ok("a.json") + header("a.json") + tagged("a.json", {.phase = 0, .horizon = 101}) +
                              tagged("a.json", {.phase = 1}) + ok("b.json") + header("b.json") +
                              tagged("b.json", {.phase = 0});

struct RefusalCase {
  std::string name;
  std::string baseline;
  std::string current;
  CompareArguments arguments;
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
  const std::string all_failed = failed("a.json") + failed("b.json");
  const RefusalCase cases[] = {
      {"complete, horizon gate", kBaseline, kComplete, kHorizon, std::nullopt},
      {"complete, time gate", kBaseline, kComplete, kTime, std::nullopt},
      {"no gate set", kBaseline, all_failed, {}, std::nullopt},
      {"nothing matched", kBaseline, all_failed, kHorizon, none_matched},
      {"nothing matched, waivers given", kBaseline, all_failed, with(kTime, true, true), none_matched},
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
  };
  for (const RefusalCase& c : cases) {
    EXPECT_EQ(gate_refusal(compare_texts(c.baseline, c.current), c.arguments), c.error) << c.name;
  }
}

// With the waivers given, the gates are judged on what was compared.
TEST(GateDecisions, WaivedGatesStillFire) {
  const std::string b_failed = ok("a.json") + header("a.json") + tagged("a.json", {.phase = 0, .horizon = 101}) +
                               tagged("a.json", {.phase = 1}) + failed("b.json");
  const Comparison comparison = compare_texts(kBaseline, b_failed);
  const CompareArguments arguments = with(kHorizon, true, false);
  EXPECT_EQ(gate_refusal(comparison, arguments), std::nullopt);
  EXPECT_EQ(fired_gates(comparison, arguments),
            std::vector<std::string>{"Horizon regression: 1 of 2 matched phases got longer"});
}

}  // namespace
}  // namespace oxu::compare
