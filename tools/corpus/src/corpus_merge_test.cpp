/*
 * Tests the merge of a corpus run: the text helpers on sample stderr and stdout, the escaping of
 * an outcome line's error, and merge_run on temporary run directories with one planned job per
 * outcome, with a job log per shard, and without a plan.
 */
#include "corpus_merge.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oxu/toolkit/outcome_line.hpp"

#include "test_run_directory.hpp"

namespace oxu::corpus {
namespace {

TEST(CorpusMerge, KeepsTheBenchReportFromItsErrorLine) {
  struct Case {
    std::string errors;
    std::string report;
  };
  // Each case traces a rule: only line feeds are trimmed, an "Error:" inside a line does not
  // count, the first "Error:" line wins, and text without one is kept whole.
  const std::vector<Case> cases{
      {"", ""},
      {"Error: open x\n\nCaused by:\n    gone\n\n", "Error: open x\n\nCaused by:\n    gone"},
      {"warning: slow\nError: bad\nmore\n", "Error: bad\nmore"},
      {"warning: no Error: here\n", "warning: no Error: here"},
      {"a\nError: first\nError: second\n", "Error: first\nError: second"},
      {"just text\r\n\n\n", "just text\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(bench_report(c.errors), c.report) << c.errors;
  // The 7 bytes of "Error: " plus kMaxReportBytes of x exceed the limit by 7, so the report is cut
  // to its first kMaxReportBytes bytes and "..." is added.
  const std::string long_report = "Error: " + std::string(kMaxReportBytes, 'x');
  EXPECT_EQ(bench_report(long_report), long_report.substr(0, kMaxReportBytes) + "...");
  // A report of exactly kMaxReportBytes bytes is not cut; only its trailing line feed goes.
  const std::string exact = "Error: " + std::string(kMaxReportBytes - 7, 'x');
  EXPECT_EQ(bench_report(exact + "\n"), exact);
}

TEST(CorpusMerge, SaysWhyAJobCouldNotRun) {
  struct Case {
    std::string errors;
    std::string cause;
  };
  // The replay-job line wins over earlier noise; without one, the first non-blank line, trimmed,
  // is the cause; an all-blank or empty stderr gives the exit status.
  const std::vector<Case> cases{
      {"noise\nreplay-job: the snapshot did not arrive on the host\n", "the snapshot did not arrive on the host"},
      {"replay-job: the bench is missing\r\n", "the bench is missing"},
      {"\n  \n\t ssh: connect to host h1: Connection refused \r\nmore\n",
       "ssh: connect to host h1: Connection refused"},
      {"  \n\n", "exit 255"},
      {"", "exit 255"},
  };
  for (const Case& c : cases) EXPECT_EQ(host_cause(c.errors, "255"), c.cause) << c.errors;
  // The last replay-job line is the ending cause, whatever comes between.
  EXPECT_EQ(ending_cause("replay-job: timed out after 2 s\nx\nreplay-job: ended by signal 9 (out of memory?)\r\n"),
            "ended by signal 9 (out of memory?)");
  EXPECT_EQ(ending_cause("Error: x\n"), "the bench hung or was killed");
}

TEST(CorpusMerge, TagsTheHeaderAndMetricsLinesWithTheKey) {
  // Of these eight lines only three are kept: the first header (the second has repeatAware=maybe),
  // the PASS metrics line and the explorer line with a lower-case strategy.
  const std::string output =
      "snapshot=/tmp/copy/a.json tiles=4 phases=2 warmup=1 iterations=3 repeatAware=true\n"
      "snapshot= tiles=4 phases=2 warmup=1 iterations=3 repeatAware=maybe\n"
      "phase=0 transfers=12 cycles=40 invariants=PASS\n"
      "phase=1 transfers=3 invariants=FAIL\n"
      "phase=x transfers=3 invariants=PASS\n"
      "phase=2 transfers=5 productionHorizonCycles=90 bestHorizonCycles=80 strategy=wave-order\n"
      "phase=3 transfers=5 productionHorizonCycles=90 strategy=Wave\n"
      "progress 50%\n";
  std::string out;
  append_tagged_lines(out, output, "k/a.json");
  EXPECT_EQ(out,
            "snapshot=k/a.json tiles=4 phases=2 warmup=1 iterations=3 repeatAware=true\n"
            "snapshot=k/a.json phase=0 transfers=12 cycles=40 invariants=PASS\n"
            "snapshot=k/a.json phase=2 transfers=5 productionHorizonCycles=90 bestHorizonCycles=80 "
            "strategy=wave-order\n");
}

TEST(OutcomeLine, EscapesTheErrorWithoutEquals) {
  std::string out;
  toolkit::append_outcome_error(out,
                                "a \"q\" \\ b\tc\rd\x01"
                                "e\x1f"
                                "f = g\n\x7f\xc3\xa9");
  EXPECT_EQ(out, "\"a \\\"q\\\" \\\\ b\\tc\\rd\\u0001e\\u001ff \\u003d g\\n\x7f\xc3\xa9\"");
}

// A run directory and the jobs that ran in it.
class RunDirectory : public testing_run::RunDirectoryTest {
 protected:
  // Planned job NUMBER ran as job SEQ with this output.
  void ran(const std::string& number, const std::string& seq, const std::string& output,
           const std::string& errors) const {
    // The seq ties the planned job to its job log line; stdout and stderr are what the merge reads
    // for metrics and error texts.
    write("runs/" + number + "/seq", seq);
    write("runs/" + number + "/stdout", output);
    write("runs/" + number + "/stderr", errors);
  }
};

// The column header line of a GNU parallel job log.
const std::string kJobLogHeader = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";
const std::string kHash(64, 'a');

TEST_F(RunDirectory, MergesEveryPlannedSnapshotInPlanOrder) {
  // Six planned jobs, one per case: ok, failed, could not run on a remote host, never run,
  // interrupted by signal 15, and a hang.
  write("list",
        "000000\tk/ok.json\t/c\tok.json\n"
        "000001\tk/failed.json\t/c\tfailed.json\n"
        "000002\tk/host.json\t/c\thost.json\n"
        "000003\tk/unrun.json\t/c\tunrun.json\n"
        "000004\tk/interrupted.json\t/c\tinterrupted.json\n"
        "000005\tk/hang.json\t/c\thang.json\n");
  // Job 2 logs exit 0 while its fingerprint record ends in "2 0", and job 6 logs 77 while its
  // record ends in "0 15"; the merged lines show the record's values.
  write("joblog", kJobLogHeader + "1\t:\t0\t1\t0\t0\t0\t0\tjob\n" + "2\t:\t0\t1\t0\t0\t0\t0\tjob\n" +
                      "3\tuser@h1\t0\t1\t0\t0\t255\t0\tjob\n" + "5\t:\t0\t1\t0\t0\t0\t15\tjob\n" +
                      "6\t:\t0\t1\t0\t0\t77\t0\tjob\n");
  ran("000000", "1",
      "snapshot=/c/ok.json tiles=1 phases=1 warmup=0 iterations=1 repeatAware=false\n"
      "phase=0 transfers=1 invariants=PASS\n",
      "");
  ran("000001", "2", "", "Error: bad = value\n\xc3\xa9t\xc3\xa9\n");
  ran("000002", "3", "phase=0 transfers=1 invariants=PASS\n", "ssh: connect to host h1 port 22: refused\r\n");
  ran("000004", "5", "", "");
  ran("000005", "6", "", "replay-job: timed out after 2 s\n");
  write("fingerprints/000000", "10 1.5 " + kHash + " 0 0\n");
  write("fingerprints/000001", "11 - " + kHash + " 2 0\n");
  write("fingerprints/000002", "12 - " + kHash + "\n");
  write("fingerprints/000004", "13 - " + kHash + "\n");
  write("fingerprints/000005", "- - - 0 15\n");
  const auto merged = merge_run(dir_);
  ASSERT_TRUE(merged.has_value()) << merged.error().message;
  // The header's path /c/ok.json becomes the key; the failed job's '=' is escaped; the host
  // failure loses its stdout metrics line and its carriage return; 000004 shows no size or hash
  // though its record has them; 000005's record has neither, so both are "-".
  EXPECT_EQ(*merged,
            "snapshot=k/ok.json outcome=ok run=runs/000000 bytes=10 sha256=" + kHash +
                " exit=0 signal=0 error=\"\"\n"
                "snapshot=k/ok.json tiles=1 phases=1 warmup=0 iterations=1 repeatAware=false\n"
                "snapshot=k/ok.json phase=0 transfers=1 invariants=PASS\n"
                "snapshot=k/failed.json outcome=failed run=runs/000001 bytes=11 sha256=" +
                kHash +
                " exit=2 signal=0 error=\"Error: bad \\u003d value\\n\xc3\xa9t\xc3\xa9\"\n"
                "snapshot=k/host.json outcome=could-not-run run=runs/000002 bytes=12 sha256=" +
                kHash +
                " exit=- signal=- error=\"could not run on user@h1: ssh: connect to host h1 port 22: refused\"\n"
                "snapshot=k/unrun.json outcome=unfinished run=runs/000003 bytes=- sha256=- exit=- signal=- "
                "error=\"\"\n"
                "snapshot=k/interrupted.json outcome=unfinished run=runs/000004 bytes=- sha256=- exit=- "
                "signal=- error=\"\"\n"
                "snapshot=k/hang.json outcome=failed run=runs/000005 bytes=- sha256=- exit=0 signal=15 "
                "error=\"timed out after 2 s\"\n");
}

TEST_F(RunDirectory, ReadsEachShardFromItsOwnJobLog) {
  write("list", "000000\tk/a.json\t/c\ta.json\n000001\tk/b.json\t/c\tb.json\n");
  write("shards", "2\n");
  // Both shards log their job as seq 1, so only the right shard's log tells 000000's exit 0 from
  // 000001's exit 1.
  write("joblog.shard-0", kJobLogHeader + "1\t:\t0\t1\t0\t0\t0\t0\tjob\n");
  write("joblog.shard-1", kJobLogHeader + "1\t:\t0\t1\t0\t0\t1\t0\tjob\n");
  ran("000000", "1", "", "");
  ran("000001", "1", "", "Error: b\n");
  write("fingerprints/000000", "1 - " + kHash + " 0 0\n");
  write("fingerprints/000001", "1 - " + kHash + " 0 0\n");
  const auto merged = merge_run(dir_);
  ASSERT_TRUE(merged.has_value()) << merged.error().message;
  EXPECT_NE(merged->find("k/a.json outcome=ok"), std::string::npos) << *merged;
  EXPECT_NE(merged->find("k/b.json outcome=failed run=runs/000001 bytes=1 sha256=" + kHash +
                         " exit=1 signal=0 error=\"Error: b\""),
            std::string::npos)
      << *merged;
}

TEST_F(RunDirectory, FailsWithoutAPlan) {
  const auto merged = merge_run(dir_);
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error().message, "open " + (dir_ / "list").string());
  EXPECT_EQ(merged.error().causes, std::vector<std::string>{"No such file or directory (os error 2)"});
  // Without the directory the error names DIR itself rather than DIR/list, because reading the job
  // logs fails before the plan is read.
  const auto missing = merge_run(dir_ / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "open " + (dir_ / "missing").string());
}

}  // namespace
}  // namespace oxu::corpus
