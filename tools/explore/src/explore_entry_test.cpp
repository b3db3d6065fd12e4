/*
 * Drives run_explore end to end on the example snapshots with standard output captured in a
 * temporary file. Explore runs write order files, and those files are replayed. Replay must pass
 * on them unchanged and fail, with a message starting with the file path, once one field is
 * altered. The output path must also be refused when it names the snapshot, however it is spelled.
 * Each test gets a temporary directory named after the random seed and the test name, which
 * TearDown removes.
 */
#include "explore_entry.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "oxu/toolkit/order_file.hpp"

namespace oxu::explore {
namespace {

using toolkit::order_line;
using toolkit::OrderRecord;
using toolkit::parse_order_file;

// The records store the snapshot path as given, so the tests compare against this exact string.
const std::string kSmall = std::string(OXU_SOURCE_DIR) + "/examples/small.json";

// Runs the tool's entry and returns (outcome, standard output).
std::pair<std::expected<void, toolkit::ToolError>, std::string> run(const ExploreArguments& arguments) {
  // Progress is null, so the captured text holds only result lines; rewind is needed because
  // writing left the position at the end.
  std::FILE* out = std::tmpfile();
  auto outcome = run_explore(arguments, out, nullptr);
  std::string text;
  std::rewind(out);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, out)) != 0) text.append(buffer, got);
  std::fclose(out);
  return {std::move(outcome), text};
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ExploreEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and test name keep concurrent runs and tests from sharing a directory.
    directory_ = std::filesystem::temp_directory_path() /
                 ("oxu-explore-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  std::filesystem::path directory_;
};

TEST_F(ExploreEntry, ExploredOrdersReplayToTheirHorizons) {
  const std::string orders = (directory_ / "orders.jsonl").string();
  // No phases are named, so every phase is explored; the small example has two phases of 40
  // transfers on 16 tiles.
  ExploreArguments arguments{.snapshot = kSmall, .candidates = 64, .jobs = 2, .seed = 5, .output = orders};
  const auto [explored, lines] = run(arguments);
  ASSERT_TRUE(explored.has_value()) << explored.error().message;
  EXPECT_NE(lines.find("phase=0 transfers=40 productionHorizonCycles="), std::string::npos) << lines;
  EXPECT_NE(lines.find("phase=1 transfers=40 "), std::string::npos) << lines;
  const auto records = parse_order_file(read(orders));
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2U);
  EXPECT_EQ((*records)[0].snapshot, kSmall);
  EXPECT_EQ((*records)[0].tile_count, 16U);
  // repeat_aware is true because first_iteration_only was left false.
  EXPECT_TRUE((*records)[0].repeat_aware);
  for (const OrderRecord& record : *records) {
    EXPECT_NE(lines.find(fmt::format("phase={} transfers=40 ", record.phase)), std::string::npos);
    EXPECT_NE(lines.find(fmt::format("bestHorizonCycles={} ", record.horizon_cycles)), std::string::npos);
  }

  // The file just written is replayed; exactly one PASS line per record, in file order, with the
  // recorded horizons.
  const auto [replayed, replay_lines] = run(ExploreArguments{.snapshot = kSmall, .replay = orders});
  ASSERT_TRUE(replayed.has_value()) << replayed.error().message;
  EXPECT_EQ(replay_lines, fmt::format("phase=0 transfers=40 horizonCycles={} replay=PASS\n"
                                      "phase=1 transfers=40 horizonCycles={} replay=PASS\n",
                                      (*records)[0].horizon_cycles, (*records)[1].horizon_cycles));
}

// Phase 2 of the medium example fails deferred validation, so the scheduler
// retries it validating every offset; its orders are placed that way.
TEST_F(ExploreEntry, PhasesThatNeedTheValidatingRetryRecordIt) {
  const std::string medium = std::string(OXU_SOURCE_DIR) + "/examples/medium.json";
  const std::string orders = (directory_ / "orders.jsonl").string();
  const auto [explored, lines] =
      run(ExploreArguments{.snapshot = medium, .phases = {2}, .candidates = 4, .jobs = 2, .output = orders});
  ASSERT_TRUE(explored.has_value()) << explored.error().message;
  const auto records = parse_order_file(read(orders));
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 1U);
  // The scheduler's validating retry is what the record keeps, and replay needs it.
  EXPECT_EQ(records->front().validation, codegen::AlignmentValidation::Incremental);
  const auto [replayed, replay_lines] = run(ExploreArguments{.snapshot = medium, .replay = orders});
  ASSERT_TRUE(replayed.has_value()) << replayed.error().message;
  EXPECT_NE(replay_lines.find("replay=PASS"), std::string::npos);

  // The same order forced to Deferred validation must fail replay on instruction alignment.
  OrderRecord deferred = records->front();
  deferred.validation = codegen::AlignmentValidation::Deferred;
  std::ofstream(orders) << order_line(deferred);
  const auto [failed, text] = run(ExploreArguments{.snapshot = medium, .replay = orders});
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("instruction alignment"), std::string::npos) << failed.error().message;
}

TEST_F(ExploreEntry, ReplayRejectsRecordsThatDoNotFit) {
  const std::string orders = (directory_ / "orders.jsonl").string();
  const auto [explored, lines] =
      run(ExploreArguments{.snapshot = kSmall, .phases = {1}, .candidates = 8, .jobs = 1, .output = orders});
  ASSERT_TRUE(explored.has_value()) << explored.error().message;
  const OrderRecord good = parse_order_file(read(orders))->front();

  struct Case {
    std::string name;
    OrderRecord record;
    bool first_iteration_only;
    std::string message_part;
  };
  // Each case changes one field of a record that replays cleanly, and the error must name that
  // field's problem.
  OrderRecord late = good;
  late.horizon_cycles += 1;
  OrderRecord short_order = good;
  short_order.order.pop_back();
  OrderRecord repeated = good;
  // Repeating the first transfer makes the order no longer a permutation.
  repeated.order[1] = repeated.order[0];
  OrderRecord other_chip = good;
  other_chip.tile_count = 1472;
  OrderRecord absent = good;
  absent.phase = 9;
  // The iterations case keeps the good record but replays with --first-iteration-only, against its
  // repeat_aware true.
  const std::vector<Case> cases{
      {"horizon", late, false, "placed again it ends at"},
      {"length", short_order, false, "the order has 39 transfers, the phase 40"},
      {"permutation", repeated, false, "exchange order is not a topological permutation"},
      {"tiles", other_chip, false, "written for 1472 tiles, the snapshot has 16"},
      {"iterations", good, true, "written with every Repeat iteration, replayed with --first-iteration-only"},
      {"phase", absent, false, "the snapshot has no such phase"},
  };
  for (const Case& c : cases) {
    const std::string file = (directory_ / (c.name + ".jsonl")).string();
    std::ofstream(file) << order_line(c.record);
    const auto [replayed, text] =
        run(ExploreArguments{.snapshot = kSmall, .first_iteration_only = c.first_iteration_only, .replay = file});
    ASSERT_FALSE(replayed.has_value()) << c.name;
    EXPECT_NE(replayed.error().message.find(c.message_part), std::string::npos)
        << c.name << ": " << replayed.error().message;
    // Every error begins with the order file's path.
    EXPECT_EQ(replayed.error().message.find(file), 0U) << c.name;
  }
}

TEST_F(ExploreEntry, OutputNeverReplacesTheSnapshot) {
  const std::filesystem::path copy = directory_ / "s.json";
  std::filesystem::copy_file(kSmall, copy);
  const std::string before = read(copy);
  // The "." component spells the snapshot's path differently; the check must still see they are
  // the same file, leave it unchanged and print nothing.
  const std::string spelled = (directory_ / "." / "s.json").string();
  const auto [explored, lines] =
      run(ExploreArguments{.snapshot = copy, .candidates = 1, .jobs = 1, .output = spelled});
  ASSERT_FALSE(explored.has_value());
  EXPECT_EQ(explored.error().message, fmt::format("the output {} is the snapshot itself", spelled));
  EXPECT_EQ(read(copy), before);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace oxu::explore
