#include "run_reader.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_lines.hpp"

namespace oxu::compare {
namespace {

using namespace testing_lines;

RunFile read_ok(const std::string& text) {
  auto run = read_run_text("run.txt", text);
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error().message);
  return run ? std::move(*run) : RunFile{};
}

std::string read_error(const std::string& text) {
  auto run = read_run_text("run.txt", text);
  return run ? std::string("(read)") : run.error().message;
}

std::vector<PhaseKey> keys(const RunFile& run) {
  std::vector<PhaseKey> out;
  for (const auto& [key, metrics] : run.phases) out.push_back(key);
  return out;
}

TEST(RunReader, SingleRunWithItsTotal) {
  const RunFile run =
      read_ok(header("examples/small.json") + untagged({.phase = 0, .horizon = 6420}) +
              untagged({.phase = 1, .horizon = 7000, .gap = 2130, .median_ms = "1.250"}) + "totalMs=1.631\n");
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"examples/small.json", 0}, {"examples/small.json", 1}}));
  EXPECT_EQ(run.tiles.at("examples/small.json"), 16);
  EXPECT_EQ(run.repeat_aware, RepeatAware::True);
  const PhaseMetrics& second = run.phases.at({"examples/small.json", 1});
  EXPECT_EQ(second.horizon_cycles, 7000);
  EXPECT_EQ(second.endpoint_lower_bound_cycles, 7000 - 2130);
  EXPECT_EQ(second.schedule_codegen_median_ms, 1.25);
  EXPECT_EQ(second.validation_median_ms, 0.071);
}

// Paths keep their spaces, even spaces followed by text that looks like the
// start of a header's or a metrics line's tail.
TEST(RunReader, MergedFileWithPathsHoldingSpaces) {
  const std::string odd = "corpus/my run tiles=3 phase=9/b.json";
  const RunFile run =
      read_ok(header("corpus/a b.json", 64) + tagged("corpus/a b.json", {.phase = 7}) + header(odd, 4, false) +
              tagged(odd, {.phase = 2}) + tagged("corpus/a b.json", {.phase = 8}));
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"corpus/a b.json", 7}, {"corpus/a b.json", 8}, {odd, 2}}));
  EXPECT_EQ(run.tiles.at(odd), 4);
  EXPECT_EQ(run.repeat_aware, RepeatAware::Mixed);
}

TEST(RunReader, SingleRunsAndCorpusLinesMixed) {
  const RunFile run =
      read_ok(header("a.json") + untagged({.phase = 0}) + "totalMs=0.100\n" + header("b.json", 16, false) +
              tagged("b.json", {.phase = 0}) + untagged({.phase = 1}) + tagged("a.json", {.phase = 5}));
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"a.json", 0}, {"a.json", 5}, {"b.json", 0}, {"b.json", 1}}));
}

TEST(RunReader, TileDumpOutputIsSkipped) {
  const RunFile run = read_ok(header("p2p.json", 4) +
                              "phase=0 logicalTile=0 transfer=0 Send cycles=140..148 memoryEnd=148 address=0x100 "
                              "words=8\n"
                              "phase=0 logicalTile=0\n"
                              "word+0 cycles=0..140 Delay\n"
                              "word+1 cycles=140..148 Send { encoding: Explicit, words: 8 }\n"
                              "\n" +
                              untagged({.phase = 0, .horizon = 178}) + "totalMs=0.021\n");
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"p2p.json", 0}}));
  EXPECT_EQ(run.phases.begin()->second.horizon_cycles, 178);
}

struct BadCase {
  std::string name;
  std::string text;
  std::string error;
};

TEST(RunReader, RejectsWhatTheBenchNeverWrites) {
  const std::string good = untagged({.phase = 0});
  const std::string h = header("a.json");
  std::string no_invariants = metrics({.phase = 1});
  no_invariants.replace(no_invariants.find("PASS"), 4, "FAIL");
  std::string reordered = metrics({.phase = 1});
  reordered.replace(reordered.find("transfers"), 9, "tranfsers");
  const BadCase cases[] = {
      {"empty file", "", "line 1: end of file before a header line"},
      {"blank lines only", "\n\n", "line 3: end of file before a header line"},
      {"a JSON snapshot", "{\n  \"tileCount\": 16,\n", "line 1: expected a header line"},
      {"metrics before any header", good, "line 1: expected a header line"},
      {"tagged metrics before any header", tagged("a.json", {}), "line 1: expected a header line"},
      {"header without metrics", h + "totalMs=0.001\n", "line 3: end of file before any metrics line"},
      {"tagged without its header", h + good + tagged("b.json", {.phase = 3}),
       "line 3: snapshot b.json has no header line before it"},
      {"duplicate phase", h + good + "totalMs=1.000\n" + tagged("a.json", {.phase = 0}),
       "line 4: phase 0 of snapshot a.json appears twice"},
      {"second header with other tiles", h + good + header("a.json", 32),
       "line 3: snapshot a.json has tiles=32 here but tiles=16 in an earlier header"},
      {"stray text", h + good + "Segmentation fault\n", "line 3: unexpected line"},
      {"header without a path", "snapshot= tiles=16 phases=1 warmup=0 iterations=1 repeatAware=true\n",
       "line 1: malformed header line"},
      {"header missing a field", "snapshot=a.json tiles=16 phases=1 warmup=0 repeatAware=true\n",
       "line 1: malformed header line"},
      {"header flag not a bool", "snapshot=a.json tiles=16 phases=1 warmup=0 iterations=1 repeatAware=yes\n",
       "line 1: repeatAware is not true or false"},
      {"header count overflows",
       "snapshot=a.json tiles=99999999999999999999 phases=1 warmup=0 iterations=1 "
       "repeatAware=true\n",
       "line 1: tiles is too large"},
      {"metrics field missing", h + "phase=0 transfers=40 invariants=PASS\n", "line 2: malformed metrics line"},
      {"metrics field renamed", h + reordered + "\n", "line 2: malformed metrics line"},
      {"metrics with two spaces", h + "phase=0  " + good.substr(8), "line 2: malformed metrics line"},
      {"phase ID too large", h + untagged({.phase = 0}).replace(6, 1, "4294967296"), "line 2: phase is too large"},
      {"negative horizon", h + untagged({.horizon = 6420}).replace(good.find("horizonCycles=") + 14, 0, "-"),
       "line 2: horizonCycles is not a number"},
      {"time not a number", h + metrics({.median_ms = "nan"}) + "\n",
       "line 2: scheduleCodegenMedianMs is not a number"},
      {"failed invariants", h + no_invariants + "\n", "line 2: invariants is not PASS"},
      {"tagged metrics without a path", h + "snapshot= " + good, "line 2: malformed metrics line"},
      {"line cut short", h + good.substr(0, 60), "line 2: malformed metrics line"},
  };
  for (const BadCase& c : cases) {
    EXPECT_EQ(read_error(c.text), "run.txt is not oxu-tests output: " + c.error) << c.name;
  }
}

class RunFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("oxu-compare-reader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(RunFileTest, ReadsLongLinesWhole) {
  const std::string path_with_spaces = std::string(1 << 20, 'x') + " y.json";
  const std::string file = write("long.txt", header(path_with_spaces) + tagged(path_with_spaces, {.phase = 3}));
  const auto run = read_run_file(file);
  ASSERT_TRUE(run.has_value()) << run.error().message.substr(0, 200);
  EXPECT_TRUE(run->phases.contains({path_with_spaces, 3}));
}

TEST_F(RunFileTest, ReportsFilesThatCannotBeRead) {
  const std::string missing = (dir_ / "missing.txt").string();
  const auto absent = read_run_file(missing);
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().message, "open " + missing);
  EXPECT_EQ(absent.error().causes, std::vector<std::string>{toolkit::os_error_text(ENOENT)});

  const auto directory = read_run_file(dir_.string());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message, "read " + dir_.string());
  EXPECT_EQ(directory.error().causes, std::vector<std::string>{toolkit::os_error_text(EISDIR)});
}

}  // namespace
}  // namespace oxu::compare
