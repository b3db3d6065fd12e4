#include "job_verdict.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "corpus_entry.hpp"
#include "run_files.hpp"

namespace oxu::corpus {
namespace {

// A job logged with STATUS and SIGNAL on host h1, its fingerprint record
// and the hosts that confirmed its ending, read as the merge and a run
// read it.
struct Case {
  const char* status;
  const char* signal;
  const char* record;  // the record's line; nullptr: no record
  std::set<std::string, std::less<>> endings;
  const char* reading;
  Reading kind;
};

const std::string kHash(64, '0');

TEST(JobVerdict, ReadsEachKindOfJob) {
  const std::vector<Case> cases{
      // The bench's own ending, in the record once the job ended well.
      {"0", "0", "10 - H 0 0", {}, "ok 0 0", Reading::Verdict},
      {"0", "0", "10 - H 1 0", {}, "failed 1 0", Reading::Verdict},
      {"0", "0", "10 - H 0 11", {}, "failed 0 11", Reading::Verdict},
      // A job that ended well without the bench's ending: the results did
      // not come back.
      {"0", "0", nullptr, {}, "could-not-run", Reading::NoResults},
      {"0", "0", "10 - H 0", {}, "could-not-run", Reading::NoResults},
      // A record of three fields: the job log's status and signal are the
      // bench's, even a 76.
      {"0", "0", "10 - H", {}, "ok 0 0", Reading::Verdict},
      {"1", "0", "10 - H", {}, "failed 1 0", Reading::Verdict},
      {"76", "0", "10 - H", {}, "failed 76 0", Reading::Verdict},
      // A job log status or signal other than 0 is the bench's.
      {"3", "0", "10 - H 0 0", {}, "failed 3 0", Reading::Verdict},
      {"0", "6", "10 - H 0 0", {}, "failed 0 6", Reading::Verdict},
      // Host failures, whatever the record says.
      {"75", "0", "10 - H", {}, "could-not-run", Reading::HostFailed},
      {"255", "0", "10 - H 0 0", {}, "could-not-run", Reading::HostFailed},
      // Interrupted: unfinished, before anything else.
      {"75", "15", "10 - H 0 0", {}, "unfinished", Reading::Interrupted},
      {"0", "1", nullptr, {}, "unfinished", Reading::Interrupted},
      {"0", "2", nullptr, {}, "unfinished", Reading::Interrupted},
      {"0", "9", "10 - H 0 0", {}, "unfinished", Reading::Interrupted},
      // A hang or a kill on this machine: the record's ending is the verdict.
      {"77", "0", "10 - H 0 15", {}, "failed 0 15", Reading::Verdict},
      {"77", "0", nullptr, {}, "could-not-run", Reading::NoResults},
      // On an ssh host: a verdict once h1 and another host confirmed it.
      {"76", "0", "10 - H 0 9", {"h1", "h2"}, "failed 0 9", Reading::Verdict},
      {"76", "0", "10 - H 0 15", {"h1"}, "could-not-run", Reading::Unconfirmed},
      {"76", "0", "10 - H 0 15", {"h2"}, "could-not-run", Reading::HostFailedCheck},
      {"76", "0", "10 - H 0 15", {"h2", "h3"}, "could-not-run", Reading::HostFailedCheck},
      {"76", "0", "10 - H 0 15", {}, "could-not-run", Reading::HostFailedCheck},
      {"76", "0", "10 - H 0", {"h1", "h2"}, "could-not-run", Reading::NoResults},
      // 76 or 77 with a signal is no hang or kill the job script saw.
      {"77", "6", "10 - H 0 0", {}, "failed 77 6", Reading::Verdict},
  };
  for (const Case& c : cases) {
    std::string line = c.record == nullptr ? std::string() : std::string(c.record);
    if (const auto at = line.find('H'); at != std::string::npos) line.replace(at, 1, kHash);
    const JobVerdict verdict =
        read_job({.status = c.status, .signal = c.signal, .host = "h1"}, record_fields(line), c.endings);
    const std::string label = std::string(c.status) + " " + c.signal + " | " + (c.record ? c.record : "(none)");
    EXPECT_EQ(verdict_word(verdict), c.reading) << label;
    EXPECT_EQ(verdict.reading, c.kind) << label;
  }
}

TEST(JobVerdict, EndingsNeedTwoDifferentHosts) {
  const std::vector<std::string> record = record_fields("10 - " + kHash + " 0 9");
  const JobVerdict same_host_twice = read_job({.status = "76", .signal = "0", .host = "h1"}, record, {"h1"});
  EXPECT_EQ(same_host_twice.reading, Reading::Unconfirmed);
  const JobVerdict confirmed = read_job({.status = "76", .signal = "0", .host = "h2"}, record, {"h1", "h2"});
  EXPECT_EQ(confirmed.reading, Reading::Verdict);
  EXPECT_TRUE(confirmed.ending);
}

TEST(RunFiles, SplitsRecordsAtEachSpace) {
  EXPECT_EQ(record_fields(""), std::vector<std::string>{});
  EXPECT_EQ(record_fields("1 - x"), (std::vector<std::string>{"1", "-", "x"}));
  EXPECT_EQ(record_fields("1  x  "), (std::vector<std::string>{"1", "", "x"}));
  EXPECT_EQ(record_fields(" 1"), (std::vector<std::string>{"", "1"}));
}

TEST(RunFiles, ReadsJobLogsByJobNumber) {
  const JobLog log = parse_job_log(
      "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
      "1\t:\t0\t1\t0\t0\t0\t0\tjob a\n"
      "2\th1\t0\t1\t0\t0\t75\t0\tjob b\n"
      "3\th1\t0\t1\t0\t0\t1\n"  // too few columns
      "2\th2\t0\t1\t0\t0\t76\t0\t\n"
      "4\th3\t0\t1\t0\t0\t0\t15\tno line feed");
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log.at("1").host, ":");
  EXPECT_EQ(log.at("2").status, "76");  // the later line of a number stands
  EXPECT_EQ(log.at("2").host, "h2");
  EXPECT_EQ(log.at("4").signal, "15");
  EXPECT_TRUE(parse_job_log("1\t:\t0\t1\t0\t0\t0\t0\tonly a header line\n").empty());
}

TEST(RunFiles, NamesTheJobLogOfAShard) {
  EXPECT_EQ(job_log_name("000007", std::nullopt), "joblog");
  EXPECT_EQ(job_log_name("000007", 3), "joblog.shard-1");
  EXPECT_EQ(job_log_name("000010", 5), "joblog.shard-0");
}

}  // namespace
}  // namespace oxu::corpus
