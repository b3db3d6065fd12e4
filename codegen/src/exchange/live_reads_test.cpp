/*
 * Checks LiveReads on hand-built read and write sequences, on reset, and against a per-segment
 * model of readers under random reads and writes. Writes are compared by the set of readers they
 * report, since a reader may be reported more than once.
 */
#include "live_reads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "oxu/testing/split_mix.hpp"

namespace oxu::codegen {
namespace {

// A read by `reader`, or a write when `reader` is absent, whose expected
// report is the set of readers it cuts.
struct Step {
  std::size_t first;
  std::size_t end;
  std::optional<std::size_t> reader;
  std::set<std::size_t> cut = {};
};

// Runs one write and returns its distinct readers.
std::set<std::size_t> overwrite(LiveReads& reads, std::size_t first, std::size_t end) {
  std::vector<std::size_t> readers;
  reads.overwrite(first, end, readers);
  return {readers.begin(), readers.end()};
}

struct LiveReadsCase {
  const char* name;
  std::vector<Step> steps;
};

TEST(LiveReadsTest, Cases) {
  constexpr std::size_t kSegments = 10;
  // Example, "a write inside a read leaves both sides live": the read [0, 10) by 1 is cut by [4,
  // 6), so writing [4, 6) again finds nothing, while [0, 4) and [6, 10) each still find 1, and
  // after them the whole tile finds nothing.
  const LiveReadsCase cases[] = {
      {"a write over nothing", {{0, 10, {}, {}}}},
      {"a write over a read", {{2, 6, 1}, {5, 8, {}, {1}}}},
      {"a write touching a read", {{2, 6, 1}, {6, 8, {}, {}}, {0, 2, {}, {}}}},
      {"a read is cut once", {{2, 6, 1}, {2, 6, {}, {1}}, {0, 10, {}, {}}}},
      {"a write inside a read leaves both sides live",
       {{0, 10, 1}, {4, 6, {}, {1}}, {4, 6, {}, {}}, {0, 4, {}, {1}}, {6, 10, {}, {1}}, {0, 10, {}, {}}}},
      {"only the overlapped part is cut", {{0, 10, 1}, {0, 3, {}, {1}}, {3, 4, {}, {1}}, {9, 10, {}, {1}}}},
      {"several readers",
       {{0, 4, 1}, {2, 8, 2}, {6, 10, 3}, {3, 7, {}, {1, 2, 3}}, {0, 10, {}, {1, 2, 3}}, {0, 10, {}, {}}}},
      {"a read after a write is live", {{0, 10, 1}, {0, 10, {}, {1}}, {0, 10, 2}, {9, 10, {}, {2}}}},
      {"the same reader twice", {{0, 4, 1}, {6, 10, 1}, {0, 10, {}, {1}}, {0, 10, {}, {}}}},
      {"single segments", {{9, 10, 1}, {0, 1, 2}, {0, 9, {}, {2}}, {8, 10, {}, {1}}}},
  };
  for (const LiveReadsCase& c : cases) {
    LiveReads reads;
    reads.reset(kSegments);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.reader) {
        reads.add(step.first, step.end, *step.reader);
      } else {
        EXPECT_EQ(overwrite(reads, step.first, step.end), step.cut) << c.name << ", step " << i;
      }
    }
  }
}

TEST(LiveReadsTest, ResetForgetsEveryRead) {
  LiveReads reads;
  reads.reset(4);
  reads.add(0, 4, 1);
  reads.reset(8);
  // The read of [0, 4) from before the reset must not survive it, so the write over the new tile's
  // eight segments reports nothing.
  EXPECT_TRUE(overwrite(reads, 0, 8).empty());
}

// Against per-segment reader lists that a write empties, on tree sizes of
// every shape (odd, even, one segment) and ranges that overlap, nest and
// touch all the time.
TEST(LiveReadsTest, MatchesPerSegmentReaderLists) {
  oxu::testing::SplitMix64 random(43);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t segments = 1 + random.below32(40);
    LiveReads reads;
    reads.reset(segments);
    // The model: per segment, the readers since that segment was last written.
    std::vector<std::set<std::size_t>> model(segments);
    for (std::size_t step = 0; step < 80; ++step) {
      const std::uint32_t first = random.below32(segments);
      const std::uint32_t end = first + 1 + random.below32(segments - first);
      if (random.percent(50)) {
        // Readers are step % 7, so one reader often holds several reads, overlapping or not.
        reads.add(first, end, step % 7);
        for (std::uint32_t s = first; s < end; ++s) model[s].insert(step % 7);
        continue;
      }
      // A write's expected report is the union of its segments' reader sets, which it then
      // empties.
      std::set<std::size_t> expected;
      for (std::uint32_t s = first; s < end; ++s) {
        expected.insert(model[s].begin(), model[s].end());
        model[s].clear();
      }
      ASSERT_EQ(overwrite(reads, first, end), expected) << "round " << round << " step " << step;
    }
  }
}

}  // namespace
}  // namespace oxu::codegen
