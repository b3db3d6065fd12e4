// One table of order files, each placed by oxu-explore --replay and drawn by
// oxu-trace --order on examples/small.json (phases 0 and 1): both tools
// place the same phases or refuse the file with the same message.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "order_replay.hpp"
#include "oxu/toolkit/order_file.hpp"
#include "trace_entry.hpp"

namespace oxu {
namespace {

namespace fs = std::filesystem;
using toolkit::OrderRecord;

// OXU_SOURCE_DIR is a build-time definition, and every input path is built from it, so the test
// does not depend on the directory it runs in.
const fs::path kSource = OXU_SOURCE_DIR;
const fs::path kSmall = kSource / "examples/small.json";

// Reads the whole file in binary mode so that line endings reach the parser unchanged. A file that
// cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a tool made of an order file: the phases it placed, "phase 0 1",
// or its error message.
std::string replayed(const std::string& orders, const std::vector<std::uint32_t>& phases, bool first_iteration_only) {
  // replay_orders writes its report to a FILE*, so a temporary file collects the lines that are
  // parsed below.
  std::FILE* out = std::tmpfile();
  const auto outcome = explore::replay_orders(explore::ExploreArguments{.snapshot = kSmall,
                                                                        .phases = phases,
                                                                        .first_iteration_only = first_iteration_only,
                                                                        .replay = orders},
                                              out);
  std::string text;
  // The writes leave the position at the end. Without the rewind, fread would read nothing and
  // every successful case would come back as a bare "phase".
  std::rewind(out);
  char buffer[4096];
  for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, out)) != 0;) text.append(buffer, got);
  std::fclose(out);
  // A failed replay returns only its message, and any text printed before the failure is ignored.
  if (!outcome) return outcome.error().message;
  // "phase=0 transfers=40 ..." lines: the phase of each.
  std::vector<std::string> placed{"phase"};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Takes the text between the first '=' and the first space. For "phase=0 transfers=40",
    // find('=') gives 5 and find(' ') gives 7, so substr(6, 1) gives "0".
    placed.push_back(line.substr(line.find('=') + 1, line.find(' ') - line.find('=') - 1));
  }
  // Joining behind the word "phase" gives "phase 0 1" for two phases, the same shape drawn builds,
  // so one expected string serves both tools.
  return fmt::format("{}", fmt::join(placed, " "));
}

std::string drawn(const std::string& orders, const std::vector<std::uint32_t>& phases, bool first_iteration_only) {
  const auto document = trace::trace_document(trace::TraceArguments{.snapshot = kSmall,
                                                                    .phases = phases,
                                                                    .first_iteration_only = first_iteration_only,
                                                                    .explain = true,
                                                                    .order = orders});
  if (!document) return document.error().message;
  std::vector<std::string> placed{"phase"};
  for (const trace::PhaseTimeline& phase : document->phases) placed.push_back(std::to_string(phase.phase));
  return fmt::format("{}", fmt::join(placed, " "));
}

TEST(OrderFileAgreement, BothToolsPlaceTheSamePhasesOrGiveTheSameError) {
  // Orders of both phases that replay to their recorded horizons.
  const auto good = toolkit::parse_order_file(read_text(kSource / "tools/trace/tests/golden/orders/small.jsonl"));
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(good->size(), 2U);
  const OrderRecord& zero = (*good)[0];
  const OrderRecord& one = (*good)[1];
  // Each copy below breaks one rule: a horizon one cycle too many, a foreign tile count, a phase
  // the snapshot lacks, or a duplicated second entry. The last one needs phase 0's order to have
  // at least two entries.
  OrderRecord late = zero;
  late.horizon_cycles += 1;
  OrderRecord other_chip = one;
  other_chip.tile_count = 1472;
  OrderRecord absent = one;
  absent.phase = 9;
  OrderRecord repeated = zero;
  repeated.order[1] = repeated.order[0];

  struct Case {
    const char* name;
    std::vector<OrderRecord> records;
    std::vector<std::uint32_t> phases;  // --phase
    bool first_iteration_only;
    std::string expected;  // "{file}" stands for the order file's path
  };
  // Records in the messages are counted from 1. The "phase not chosen" case shows that a record of
  // an unselected phase is not checked: the bad horizon in record 1 goes unreported under --phase
  // 1.
  const Case cases[] = {
      {"both phases", {zero, one}, {}, false, "phase 0 1"},
      {"phase 0 only", {zero}, {}, false, "phase 0"},
      {"phase 1 only", {one}, {}, false, "phase 1"},
      {"phase 0 only, --phase 0", {zero}, {0}, false, "phase 0"},
      {"phase 0 only, --phase 1", {zero}, {1}, false, "{file} has no order for phase 1"},
      {"phase 0 only, --phase 0 --phase 1", {zero}, {0, 1}, false, "{file} has no order for phase 1"},
      {"both phases, --phase 1", {zero, one}, {1}, false, "phase 1"},
      {"wrong horizonCycles", {late, one}, {}, false,
       "{file} record 1 (phase 0): placed again it ends at 5933 cycles, not at the recorded 5934"},
      {"wrong horizonCycles, phase not chosen", {late, one}, {1}, false, "phase 1"},
      {"another chip", {zero, other_chip}, {}, false,
       "{file} record 2 (phase 1): written for 1472 tiles, the snapshot has 16"},
      {"another Repeat setting", {zero}, {}, true,
       "{file} record 1 (phase 0): written with every Repeat iteration, replayed with --first-iteration-only"},
      {"a phase the snapshot lacks", {zero, absent}, {}, false,
       "{file} record 2 (phase 9): the snapshot has no such phase"},
      {"two orders for one phase", {zero, one, zero}, {}, false,
       "{file} record 3 (phase 0): record 1 is already the phase's order"},
      {"no order", {}, {}, false, "{file} holds no order"},
      {"not a permutation", {repeated}, {}, false,
       "{file} record 1 (phase 0): exchange-schedule invariant failed: exchange order is not a topological permutation"},
  };

  // The process id in the directory name keeps runs of the test that happen at the same time from
  // writing over each other's case files.
  const fs::path dir = fs::temp_directory_path() / ("oxu-order-agreement-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir / fmt::format("case-{}.jsonl", ++number)).string();
    {
      std::ofstream out(file);
      for (const OrderRecord& record : c.records) out << toolkit::order_line(record);
    }
    std::string expected = c.expected;
    // Only the first "{file}" is replaced, 6 being its length. Every expected message holds it at
    // most once.
    if (const std::size_t at = expected.find("{file}"); at != std::string::npos) expected.replace(at, 6, file);
    EXPECT_EQ(replayed(file, c.phases, c.first_iteration_only), expected) << "oxu-explore --replay";
    EXPECT_EQ(drawn(file, c.phases, c.first_iteration_only), expected) << "oxu-trace --order";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace oxu
