/*
 * Checks merged_read_spans against a table of small cases, including spans that end at or past
 * 2^32, and against a byte-by-byte map of what random address lists actually read.
 */
#include "read_spans.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "oxu/testing/split_mix.hpp"

namespace oxu::codegen {
namespace {

struct SpanCase {
  const char* name;
  std::vector<std::uint32_t> addresses;
  std::uint64_t bytes;
  std::vector<ByteSpan> expected;
};

TEST(MergedReadSpansTest, JoinsWhatOverlapsOrTouches) {
  const SpanCase cases[] = {
      {"none", {}, 4, {}},
      {"no bytes", {0, 8}, 0, {}},
      {"one", {8}, 4, {{8, 12}}},
      {"repeated", {8, 8, 8}, 4, {{8, 12}}},
      {"touching, listed backwards", {16, 12, 8}, 4, {{8, 20}}},
      {"overlapping", {0, 6}, 8, {{0, 14}}},
      {"a gap of one byte stays", {0, 5}, 4, {{0, 4}, {5, 9}}},
      {"the top of memory", {0xFFFFFFFC, 0xFFFFFFF8}, 4, {{0xFFFFFFF8, 0x100000000}}},
      {"a span past 2^32", {0xFFFFFFFC}, 16, {{0xFFFFFFFC, 0x10000000C}}},
  };
  for (const SpanCase& c : cases) {
    EXPECT_EQ(merged_read_spans(c.addresses, c.bytes), c.expected) << c.name;
  }
}

// Against the covered bytes themselves, with lists long enough to be taken
// in several chunks, so that spans of one chunk join spans of earlier ones.
TEST(MergedReadSpansTest, CoversExactlyTheBytesRead) {
  oxu::testing::SplitMix64 random(23);
  for (int trial = 0; trial < 12; ++trial) {
    const std::uint32_t range = random.between(64, 400000);
    const std::uint64_t bytes = 4 * random.between(1, 6);
    // One trial in three uses a short list; the others use at least 70000 addresses, above the
    // 65536-address minimum chunk, so spans from later chunks must join earlier ones.
    const std::uint32_t count = trial % 3 == 0 ? random.between(1, 50) : random.between(70000, 300000);
    std::vector<std::uint32_t> addresses;
    for (std::uint32_t i = 0; i < count; ++i) addresses.push_back(4 * random.below32(range / 4));
    // Addresses are multiples of 4 below range, so range + bytes bytes hold every byte read.
    std::vector<bool> read(range + bytes, false);
    for (const std::uint32_t address : addresses) {
      for (std::uint64_t b = address; b < address + bytes; ++b) read[b] = true;
    }
    const std::vector<ByteSpan> spans = merged_read_spans(addresses, bytes);
    std::vector<bool> covered(range + bytes, false);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      ASSERT_LT(spans[i].start, spans[i].end);
      if (i > 0) {
        // Strictly less: spans that merely touch must have been joined.
        ASSERT_LT(spans[i - 1].end, spans[i].start) << "spans touch or overlap";
      }
      // Checked before marking, so a span running past the map fails here rather than writing out
      // of range.
      ASSERT_LE(spans[i].end, covered.size());
      for (std::uint64_t b = spans[i].start; b < spans[i].end; ++b) covered[b] = true;
    }
    ASSERT_EQ(covered, read) << "trial " << trial;
  }
}

}  // namespace
}  // namespace oxu::codegen
