/*
 * Checks LastWriters against hand-built cases, against reset, and against a per-segment model
 * under random writes and queries. Each check writes with overwrite, then compares the writers
 * that collect or overwrite append, as a set, to the expected ones; sets are used because a writer
 * may be appended more than once.
 */
#include "last_writers.hpp"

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

struct Paint {
  std::size_t first;
  std::size_t end;
  std::size_t writer;
};

// A case: the paints are applied in order to a fresh 20-segment tile, then the distinct writers a
// collect over [first, end) finds must equal `expected`.
struct LastWritersCase {
  const char* name;
  std::vector<Paint> paints;
  std::size_t first;
  std::size_t end;
  std::set<std::size_t> expected;
};

TEST(LastWritersTest, Cases) {
  constexpr std::size_t kSegments = 20;
  // Example, "a write over several runs": 1, 2 and 3 hold [0, 2), [2, 4) and [4, 6); writer 4 over
  // [1, 5) leaves 1 on [0, 1), 4 on [1, 5) and 3 on [5, 6), so 2 no longer appears and the query
  // over [0, 6) finds {1, 3, 4}.
  const LastWritersCase cases[] = {
      {"nothing written", {}, 0, 10, {}},
      {"query inside a run", {{0, 10, 1}}, 3, 4, {1}},
      {"query touching the end of a run", {{0, 10, 1}}, 10, 12, {}},
      {"query touching the start of a run", {{4, 10, 1}}, 0, 4, {}},
      {"query in a gap between runs", {{0, 2, 1}, {4, 6, 2}}, 2, 4, {}},
      {"a later write over the tail", {{0, 10, 1}, {5, 15, 2}}, 0, 20, {1, 2}},
      {"a later write inside keeps both sides", {{0, 10, 1}, {3, 6, 2}}, 0, 10, {1, 2}},
      {"the right side of a split", {{0, 10, 1}, {3, 6, 2}}, 6, 10, {1}},
      {"the middle of a split", {{0, 10, 1}, {3, 6, 2}}, 3, 6, {2}},
      {"a write over several runs", {{0, 2, 1}, {2, 4, 2}, {4, 6, 3}, {1, 5, 4}}, 0, 6, {1, 3, 4}},
      {"a write sharing the start", {{0, 10, 1}, {0, 4, 2}}, 0, 10, {1, 2}},
      {"a write sharing the end", {{0, 10, 1}, {6, 10, 2}}, 0, 10, {1, 2}},
      {"the same range written again", {{0, 10, 1}, {0, 10, 2}}, 0, 10, {2}},
      {"a write covering runs and gaps", {{1, 2, 1}, {5, 6, 2}, {0, 8, 3}}, 0, 8, {3}},
  };
  for (const LastWritersCase& c : cases) {
    LastWriters writers;
    writers.reset(kSegments);
    std::vector<std::size_t> found;
    for (const Paint& paint : c.paints) writers.overwrite(paint.first, paint.end, paint.writer, found);
    // The paints' overwrite calls appended the earlier writers; only what collect appends is
    // compared.
    found.clear();
    writers.collect(c.first, c.end, found);
    EXPECT_EQ(std::set<std::size_t>(found.begin(), found.end()), c.expected) << c.name;
  }
}

TEST(LastWritersTest, ResetForgetsEveryWrite) {
  LastWriters writers;
  writers.reset(10);
  std::vector<std::size_t> found;
  writers.overwrite(0, 10, 1, found);
  writers.reset(12);
  // Nothing was written before the first write, so found is still empty here, and any writer in it
  // would have to come from before the reset.
  writers.collect(0, 12, found);
  EXPECT_TRUE(found.empty());
}

// Against a per-segment record of the last writer, on tree sizes of every
// shape (odd, even, one segment) and ranges that overlap, nest and touch all
// the time.
TEST(LastWritersTest, MatchesAPerSegmentRecord) {
  oxu::testing::SplitMix64 random(41);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t segments = 1 + random.below32(40);
    LastWriters writers;
    writers.reset(segments);
    // The model: per segment, the step that last wrote it, or empty if none did.
    std::vector<std::optional<std::size_t>> model(segments);
    for (std::size_t step = 0; step < 60; ++step) {
      const std::uint32_t first = random.below32(segments);
      const std::uint32_t end = first + 1 + random.below32(segments - first);
      // The expected set is taken before the step, since overwrite reports the writers from before
      // its own write.
      std::set<std::size_t> expected;
      for (std::size_t s = first; s < end; ++s) {
        if (model[s]) expected.insert(*model[s]);
      }
      std::vector<std::size_t> found;
      if (random.percent(60)) {
        writers.overwrite(first, end, step, found);
        std::fill(model.begin() + static_cast<std::ptrdiff_t>(first), model.begin() + static_cast<std::ptrdiff_t>(end),
                  step);
      } else {
        writers.collect(first, end, found);
      }
      ASSERT_EQ(std::set<std::size_t>(found.begin(), found.end()), expected) << "round " << round << " step " << step;
    }
  }
}

}  // namespace
}  // namespace oxu::codegen
