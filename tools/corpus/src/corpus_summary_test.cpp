/*
 * Checks decode_error_literal, read_merged_file and summarise on merged-file text written inline.
 * Each summary test builds the lines, reads them with read_merged_file and compares the exact
 * summary text or parts of it, so any change to the wording, order or spacing of the summary has
 * to be made here as well. phase_line builds bench phase lines whose horizon is bound plus gap.
 */
#include "corpus_summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merged_file.hpp"

namespace oxu::corpus {
namespace {

TEST(MergedFile, DecodesErrorLiteralsToUtf8) {
  struct Case {
    std::string literal;
    std::string text;
  };
  const std::vector<Case> cases{
      {R"("")", ""},
      {R"("a \u003d b")", "a = b"},
      {R"("\"q\" \\ \/ \n\t\r\b\f")", "\"q\" \\ / \n\t\r\b\f"},
      {R"("caf\u00e9 \u00E9")", "caf\xc3\xa9 \xc3\xa9"},
      {R"("\u20ac")", "\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d x")", "\xef\xbf\xbd x"},
      {R"("\ude00")", "\xef\xbf\xbd"},
      {R"("\u00zz \q")", "u00zz q"},
      {"\"raw \xc3\xa9\"", "raw \xc3\xa9"},
      {R"("trailing \")", "trailing \\"},
  };
  // Streams the literal into the failure message so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(decode_error_literal(c.literal), c.text) << c.literal;
}

TEST(MergedFile, ReadsOutcomeAndPhaseLinesByTheirLastKeySeparator) {
  // The key runs up to the last outcome=, so "a b outcome=x.json" is one key; the odd-outcome line
  // and the noise line add no snapshot, the repeated phase 3 line adds no phase, a later
  // horizonCycles overrides an earlier one, and a token without '=' is not stored.
  const MergedFile file = read_merged_file(
      "snapshot=a b outcome=x.json outcome=failed run=runs/000001 bytes=1 sha256=- exit=2 signal=0 error=\"E\"\n"
      "snapshot=k.json phase=3 transfers=4 horizonCycles=10 flag horizonCycles=12\n"
      "snapshot=k.json phase=3 transfers=4\n"
      "snapshot=k.json outcome=odd run=r bytes=1 sha256=- exit=- signal=- error=\"\"\n"
      "noise\n");
  ASSERT_EQ(file.snapshots.size(), 1U);
  EXPECT_EQ(file.snapshots[0].key, "a b outcome=x.json");
  EXPECT_EQ(file.snapshots[0].exit_status, "2");
  EXPECT_EQ(file.snapshots[0].error, "E");
  ASSERT_EQ(file.phases.size(), 1U);
  EXPECT_EQ(file.phases[0].fields.at("horizonCycles"), "12");
  EXPECT_FALSE(file.phases[0].fields.contains("flag"));
}

// Gap 5 and bound 100 give horizonCycles=105; transfers is always 7, and the median is passed as
// text so its printed form can be checked.
std::string phase_line(const std::string& key, int phase, int gap, int bound, const std::string& median) {
  return "snapshot=" + key + " phase=" + std::to_string(phase) +
         " transfers=7 horizonCycles=" + std::to_string(bound + gap) +
         " endpointLowerBoundCycles=" + std::to_string(bound) + " lowerBoundGapCycles=" + std::to_string(gap) +
         " scheduleCodegenMedianMs=" + median + " invariants=PASS\n";
}

TEST(CorpusSummary, ListsFailuresWithTheirReportsAsText) {
  const std::string text =
      "snapshot=c/ok.json outcome=ok run=runs/000000 bytes=1 sha256=- exit=0 signal=0 error=\"\"\n" +
      phase_line("c/ok.json", 0, 5, 100, "1.5") + phase_line("c/ok.json", 1, 5, 50, "0.25") +
      phase_line("c/ok.json", 2, 3, 0, "2.0") +
      "snapshot=c/bad.json outcome=failed run=runs/000001 bytes=1 sha256=- exit=1 signal=0 "
      "error=\"Error: caf\\u00e9 \\u003d \xe2\x82\xac\\n\\n  \\nline\\u0001\\tx\\n2\\n3\\n4\\n5\\n6\"\n"
      "snapshot=c/far.json outcome=could-not-run run=runs/000002 bytes=- sha256=- exit=- signal=- "
      "error=\"could not run on h1: ssh:\\ta\\u007f\"\n"
      "snapshot=c/late.json outcome=unfinished run=runs/000003 bytes=- sha256=- exit=- signal=- error=\"\"\n";
  // The second dropped line has only one tab and is skipped; kept is unset, so no run-now line
  // appears.
  const Summary summary =
      summarise(read_merged_file(text), {.metrics = "d/metrics.txt",
                                         .shown = "d",
                                         .next = "merge",
                                         .never_ran = {"1", "3"},
                                         .dropped = {"T\th1\tduring the run\tgone\tfor good", "malformed\tline"}});
  // Phase 2, with bound 0, ranks first as "no bound"; the slowest list follows the parsed medians
  // 2.0, 1.5 and 0.25.
  EXPECT_EQ(summary.text,
            "snapshots: 4, run: 2, failed: 1, could not run: 1, unfinished: 1\n"
            "phases: 3\n"
            "\n"
            "dropped hosts:\n"
            "  h1: dropped during the run at T: gone\tfor good\n"
            "\n"
            "shards that never ran: 1, 3\n"
            "\n"
            "failures:\n"
            "  c/bad.json  exit 1  d/runs/000001\n"
            "    Error: caf\xc3\xa9 = \xe2\x82\xac\n"
            "    line\\x01\tx\n"
            "    2\n"
            "    3\n"
            "    4\n"
            "    5\n"
            "    ...\n"
            "  c/far.json  could not run  d/runs/000002\n"
            "    could not run on h1: ssh:\\x09a\\x7f\n"
            "  c/late.json  not finished\n"
            "\n"
            "largest gaps to the endpoint bound (gap / endpointLowerBoundCycles):\n"
            "  c/ok.json phase 2: horizon 3, endpoint bound 0, gap 3 (no bound)\n"
            "  c/ok.json phase 1: horizon 55, endpoint bound 50, gap 5 (10.0% of the bound)\n"
            "  c/ok.json phase 0: horizon 105, endpoint bound 100, gap 5 (5.0% of the bound)\n"
            "\n"
            "slowest phases (median ms of scheduling and code generation):\n"
            "  c/ok.json phase 2: 2.0 ms (7 transfers)\n"
            "  c/ok.json phase 0: 1.5 ms (7 transfers)\n"
            "  c/ok.json phase 1: 0.25 ms (7 transfers)\n"
            "\n"
            "merged metrics: d/metrics.txt\n"
            "\n"
            "replay-corpus --retry-failed --out d runs the failed and unfinished snapshots again; a snapshot whose "
            "file changed since its run runs again by itself.\n"
            "Run the command that started the run again to resume it (or replay-corpus --retry-failed --out d).\n");
  // All three kinds appear, and only the first names the total.
  EXPECT_EQ(summary.failure, "1 of 4 snapshots failed, 1 could not run and 1 did not finish");
}

TEST(CorpusSummary, SaysHowManyRanNowAndNamesOnlyTheKindsThereAre) {
  const std::string ok = "snapshot=a outcome=ok run=runs/000000 bytes=1 sha256=- exit=0 signal=0 error=\"\"\n";
  const std::string failed =
      "snapshot=b outcome=failed run=runs/000001 bytes=1 sha256=- exit=0 signal=9 error=\"killed\"\n";
  // Ran 1 with kept 1 prints run now: 0, and an all-ok run leaves failure empty.
  const Summary clean = summarise(read_merged_file(ok), {.metrics = "m", .shown = "d", .next = "run", .kept = 1});
  EXPECT_EQ(
      clean.text.substr(0, clean.text.find("phases:")),
      "snapshots: 1, run: 1, failed: 0, could not run: 0, unfinished: 0\nrun now: 0, kept from earlier runs: 1\n");
  EXPECT_FALSE(clean.failure.has_value());
  // Exit 0 with signal 9 prints as a kill, and next "shards" selects the array-task hints.
  const Summary one = summarise(read_merged_file(ok + failed), {.metrics = "m", .shown = "d", .next = "shards"});
  EXPECT_EQ(one.failure, "1 of 2 snapshots failed");
  EXPECT_NE(one.text.find("  b  killed by signal 9  d/runs/000001\n    killed\n"), std::string::npos) << one.text;
  EXPECT_NE(one.text.find("Each shard run again with --retry-failed (replay-array.sbatch --retry-failed d)"),
            std::string::npos);
}

TEST(CorpusSummary, ReportsExploredPhasesAndTheGapsLeft) {
  const std::string line =
      "snapshot=e.json phase=0 transfers=9 productionHorizonCycles=120 bestHorizonCycles=100 lowerBoundCycles=90 "
      "gapClosedPercent=66.7 lowerBoundKind=tile strategy=wave-order\n"
      "snapshot=e.json phase=1 transfers=9 productionHorizonCycles=50 bestHorizonCycles=50 lowerBoundCycles=50 "
      "gapClosedPercent=100\n";
  // With no snapshot lines every count is 0 and no hints or failure follow; the lines lack the
  // bench fields, so no bench lists print. Phase 1 has no strategy and prints "?", has no
  // lowerBoundKind and prints no suffix, and ranks last with its zero gap.
  const Summary summary = summarise(read_merged_file(line), {.metrics = "m", .shown = "d", .next = "run"});
  EXPECT_EQ(summary.text,
            "snapshots: 0, run: 0, failed: 0, could not run: 0, unfinished: 0\n"
            "phases: 2\n"
            "\n"
            "explored phases (production, best, bound, gap closed):\n"
            "  e.json phase 0: production 120, best 100 (wave-order), bound 90, gap closed 66.7%\n"
            "  e.json phase 1: production 50, best 50 (?), bound 50, gap closed 100%\n"
            "  all 2 phases: 1 shortened, 20 of the 30 cycles between production and bound closed (66.7%)\n"
            "\n"
            "largest gaps left (best - lower bound, relative to the bound):\n"
            "  e.json phase 0: best 100, lower bound 90 (tile), gap left 10 (11.1% of the bound)\n"
            "  e.json phase 1: best 50, lower bound 50, gap left 0 (0.0% of the bound)\n"
            "\n"
            "merged metrics: m\n");
}

}  // namespace
}  // namespace oxu::corpus
