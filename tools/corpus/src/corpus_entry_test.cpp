/*
 * Tests run_corpus end to end on a temporary run directory by comparing what it writes: readings
 * on a scope of five planned jobs, one per reading, and verdict on one of them.
 */
#include "corpus_entry.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_run_directory.hpp"

namespace oxu::corpus {
namespace {

// A run directory and a command's output.
class RunCommand : public testing_run::RunDirectoryTest {
 protected:
  // Runs the command into a temporary file and reads it back byte by byte, so the test sees
  // exactly what was written; a failed run is reported with its error message.
  std::string output_of(const CorpusArguments& arguments) const {
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    const auto ran = run_corpus(arguments, out);
    EXPECT_TRUE(ran.has_value()) << (ran ? "" : ran.error().message);
    std::rewind(out);
    std::string text;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text.push_back(static_cast<char>(c));
    std::fclose(out);
    return text;
  }
};

const std::string kHash(64, '0');

TEST_F(RunCommand, ReadsEveryJobOfAScopeInItsOrder) {
  // Not run; run without a job log line; run and failed; interrupted;
  // could not run.
  const std::string scope =
      "000000\tk/a\t/c\ta\n000001\tk/b\t/c\tb\n000002\tk/c\t/c\tc\n000003\tk/d\t/c\td\n000004\tk/e\t/c\te\n";
  write("scope", scope);
  for (const std::string number : {"000001", "000002", "000003", "000004"}) {
    // Each planned job ran as job number plus one, e.g. 000002 as seq 3, so seqs 3, 4 and 5 match
    // the job log lines below and seq 2 has none.
    write("runs/" + number + "/seq", std::to_string(std::stoi(number) + 1));
    write("runs/" + number + "/stdout", "");
    write("fingerprints/" + number, "1 - " + kHash + " 1 0\n");
  }
  write("joblog",
        "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
        "3\t:\t0\t1\t0\t0\t0\t0\tjob\n"
        "4\t:\t0\t1\t0\t0\t0\t15\tjob\n"
        "5\th1\t0\t1\t0\t0\t255\t0\tjob\n");
  // The job log line for 000002 says 0 0, yet it reads failed 1 0, the last two fields of its
  // fingerprint record; 000003, ended by signal 15, reads unfinished; 000004 exited 255 on h1 and
  // could not run.
  EXPECT_EQ(output_of(ReadingsArguments{.dir = dir_.string(), .job_log = "joblog", .scope = (dir_ / "scope").string()}),
            "000000\t-\tunfinished\n"
            "000001\t2\tunfinished\n"
            "000002\t3\tfailed 1 0\n"
            "000003\t4\tunfinished\n"
            "000004\t5\tcould-not-run\n");
  // Without a job log, nothing finished.
  EXPECT_EQ(output_of(ReadingsArguments{
                          .dir = dir_.string(), .job_log = "joblog.shard-0", .scope = (dir_ / "scope").string()})
                .find("failed"),
            std::string::npos);
  EXPECT_EQ(
      output_of(VerdictArguments{.dir = dir_.string(), .number = "000002", .status = "0", .signal = "0", .host = ":"}),
      "failed 1 0\n");
}

}  // namespace
}  // namespace oxu::corpus
