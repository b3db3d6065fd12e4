/*
 * Tests run_trace and trace_document on the golden p2p snapshot and on the bundled examples. The
 * fixture copies the snapshot into a temporary directory and keeps its bytes, so every refused
 * write can be checked to have left the snapshot unchanged. The tests cover how the output file's
 * extension picks the drawn format, refusing any spelling of the snapshot as the output, writing
 * --explain's lines to a file, and the chain invariants of every explained phase.
 */
#include "trace_entry.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "page_writer.hpp"

namespace oxu::trace {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  // Binary mode keeps the bytes exact, so the comparisons with original_ and with the printed
  // explanation are byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TraceEntry : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directories; TearDown removes the whole directory.
    dir_ = fs::temp_directory_path() / ("oxu-trace-entry-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    snapshot_ = dir_ / "p2p.json";
    // The tests write next to a copy, never next to the golden file, and original_ records the
    // copy's bytes before any run touches it.
    fs::copy_file(fs::path(OXU_SOURCE_DIR) / "bench/tests/golden/snapshots/p2p.json", snapshot_);
    original_ = read_file(snapshot_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path snapshot_;
  std::string original_;
};

TEST_F(TraceEntry, WritesEitherFormatToAFile) {
  const fs::path json = dir_ / "out.json";
  // No format is given here, so the two runs differ only in the extension: ".json" must yield the
  // Trace Event array and ".html" the page.
  ASSERT_TRUE(run_trace({.snapshot = snapshot_, .output = json.string()}, stdout).has_value());
  EXPECT_TRUE(read_file(json).starts_with(R"({"traceEvents":[)"));

  const fs::path html = dir_ / "out.html";
  ASSERT_TRUE(run_trace({.snapshot = snapshot_, .output = html.string()}, stdout).has_value());
  const std::string page = read_file(html);
  // The page must no longer hold the data marker; the timeline JSON that takes its place is
  // checked next.
  EXPECT_EQ(page.find(kDataMarker), std::string::npos);
  EXPECT_NE(page.find(R"({"format":"oxu-timeline-1")"), std::string::npos);
}

TEST_F(TraceEntry, NeverWritesOverItsSnapshot) {
  // Four spellings name the same file: the plain path, one with a "." component, a symlink and a
  // hard link. The hard link has a path of its own, so the refusal cannot rest on comparing path
  // text.
  fs::create_symlink(snapshot_, dir_ / "link.json");
  fs::create_hard_link(snapshot_, dir_ / "hard.json");
  const std::string spellings[] = {snapshot_.string(), (dir_ / "." / "p2p.json").string(),
                                   (dir_ / "link.json").string(), (dir_ / "hard.json").string()};
  for (const std::string& output : spellings) {
    SCOPED_TRACE(output);
    // The format is forced to Html so the refusal does not depend on the output's ".json"
    // extension.
    const auto outcome = run_trace({.snapshot = snapshot_, .output = output, .format = TraceFormat::Html}, stdout);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "the output " + output + " is the snapshot itself");
    // The snapshot must be byte-identical after each refusal, so the output may not be opened or
    // truncated before the check.
    EXPECT_EQ(read_file(snapshot_), original_);
  }
}

// --explain with --output writes the lines it prints to the file instead,
// and refuses the snapshot as its output like the drawings do.
TEST_F(TraceEntry, WritesTheExplanationToTheOutputFile) {
  // A temporary file stands in for standard output, to capture what --explain prints when no
  // output is named.
  std::FILE* printed = std::tmpfile();
  ASSERT_TRUE(run_trace({.snapshot = snapshot_, .explain = true}, printed).has_value());
  std::string expected;
  std::rewind(printed);
  for (int c = 0; (c = std::fgetc(printed)) != EOF;) expected.push_back(static_cast<char>(c));
  std::fclose(printed);
  // The first chain line of phase 0 proves the captured text really is the explanation.
  ASSERT_NE(expected.find("phase=0 link=1 "), std::string::npos) << expected;

  // The extension says nothing: the explanation has one form.
  const fs::path file = dir_ / "explained.html";
  // The ".html" extension does not switch to a page: the file must equal the printed text exactly.
  ASSERT_TRUE(run_trace({.snapshot = snapshot_, .explain = true, .output = file.string()}, stdout).has_value());
  EXPECT_EQ(read_file(file), expected);

  const auto over = run_trace({.snapshot = snapshot_, .explain = true, .output = snapshot_.string()}, stdout);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "the output " + snapshot_.string() + " is the snapshot itself");
  EXPECT_EQ(read_file(snapshot_), original_);
}

// Every cycle of every phase of the bundled examples (those of up to 64
// tiles; scripts/trace-scale checks the large ones) is attributed, and every
// link but the first waited for a transfer that is the link before it.
TEST(TraceExplanation, AttributesEveryCycleOfTheBundledExamples) {
  // Counts checked phases, so the test also fails if the directory yields too few of them.
  std::size_t explained = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(OXU_SOURCE_DIR) / "examples")) {
    const std::string name = entry.path().filename().string();
    if (name == "full-chip.json" || name == "medium.json") continue;
    SCOPED_TRACE(name);
    const auto document = trace_document({.snapshot = entry.path(), .explain = true});
    ASSERT_TRUE(document.has_value()) << document.error().message;
    for (const PhaseTimeline& phase : document->phases) {
      SCOPED_TRACE(phase.phase);
      const std::vector<ChainLink>& links = phase.chain.links;
      // The attributed cycles must add up to the horizon, so no cycle goes unaccounted for.
      EXPECT_EQ(phase.chain.cycles.total(), phase.horizon);
      for (std::size_t i = 0; i < links.size(); ++i) {
        if (i == 0) {
          EXPECT_EQ(links[i].cause, StartCause::Start);
          continue;
        }
        EXPECT_NE(links[i].cause, StartCause::Start);
        // Each link must have waited on the transfer of the link before it, and must start no
        // earlier than that link ends.
        EXPECT_EQ(links[i].by, links[i - 1].transfer);
        EXPECT_GE(links[i].start, links[i - 1].end);
      }
      if (!links.empty()) {
        // The last link ends exactly at the phase's horizon.
        EXPECT_EQ(links.back().end, phase.horizon);
      }
      ++explained;
    }
  }
  EXPECT_GE(explained, 9U);
}

}  // namespace
}  // namespace oxu::trace
