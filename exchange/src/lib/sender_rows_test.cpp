/*
 * Checks SenderRows::first_gap_at_least, which skips whole blocks using a per-block widest-gap
 * index, against a plain scan of the same rows. Rows go in through a sorted-position helper, so
 * the container stays sorted and disjoint as its gap arithmetic requires. One test checks worked
 * answers by hand; the other inserts random layouts in shuffled order and compares after every
 * insertion, also on a copy taken halfway.
 */
#include "oxu/exchange/sender_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "oxu/testing/split_mix.hpp"

namespace oxu::exchange {
namespace {

ScheduledSenderRow row_over(std::uint32_t start, std::uint32_t end) {
  ScheduledSenderRow row;
  row.start_cycle = start;
  row.end_cycle = end;
  return row;
}

// Inserts at the sorted position, as the tile schedule does.
void insert(SenderRows& rows, const ScheduledSenderRow& row) {
  const auto at =
      std::lower_bound(rows.rows().begin(), rows.rows().end(), row.start_cycle,
                       [](const ScheduledSenderRow& r, std::uint32_t start) { return r.start_cycle < start; });
  // With disjoint rows no two starts are equal, so lower_bound gives the one position that keeps
  // the rows sorted.
  rows.insert(static_cast<std::size_t>(at - rows.rows().begin()), row);
}

// The definition, one row at a time.
std::size_t scanned_first_gap(const std::vector<ScheduledSenderRow>& rows, std::size_t after, std::uint32_t length) {
  for (std::size_t k = after + 1; k < rows.size(); ++k) {
    // The subtraction cannot wrap on sorted, disjoint rows; starting at after + 1 means the gap
    // before row `after` itself is never counted.
    if (rows[k].start_cycle - rows[k - 1].end_cycle >= length) return k;
  }
  return rows.size();
}

TEST(SenderRowsTest, FindsTheFirstLongEnoughGap) {
  // Gaps before rows 1..4: 0, 3, 0, 10.
  const std::vector<ScheduledSenderRow> layout = {row_over(0, 5), row_over(5, 9), row_over(12, 20), row_over(20, 21),
                                                  row_over(31, 40)};
  SenderRows rows;
  for (const ScheduledSenderRow& row : layout) insert(rows, row);
  struct Case {
    std::size_t after;
    std::uint32_t length;
    std::size_t first;
  };
  // Worked: {0, 4, 4} passes the gap of 3 before row 2 and takes the 10 before row 4; {0, 11, 5}
  // finds none and returns the row count; length 0 takes the first row after `after`.
  const Case cases[] = {
      {0, 0, 1},  {0, 1, 2},  {0, 3, 2},  {0, 4, 4}, {1, 3, 2}, {2, 3, 4},
      {0, 10, 4}, {0, 11, 5}, {3, 10, 4}, {4, 1, 5}, {4, 0, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows.first_gap_at_least(c.after, c.length), c.first) << c.after << " " << c.length;
  }
}

// Rows inserted in every order (appended, and into gaps between placed
// rows), across many blocks, with gaps of every size around the searched
// length; a copy goes on independently.
TEST(SenderRowsTest, AgreesWithAScanAfterEveryInsertion) {
  oxu::testing::SplitMix64 random(11);
  for (int trial = 0; trial < 40; ++trial) {
    const std::uint32_t length = random.between(1, 30);
    // Gaps one short of, equal to and one past the searched length test the >= boundary; length is
    // at least 1, so length - 1 does not wrap.
    const std::uint32_t gaps[] = {0, 0, 1, length - 1, length, length + 1, random.below32(3 * length)};
    std::vector<ScheduledSenderRow> layout;
    std::uint32_t cursor = random.below32(100);
    const std::uint32_t count = random.between(1, 400);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t start = cursor + gaps[random.below32(std::size(gaps))];
      cursor = start + random.between(1, 64);
      layout.push_back(row_over(start, cursor));
    }
    if (random.percent(70)) random.shuffle(layout);

    SenderRows rows;
    SenderRows copied;
    const auto check = [&](const SenderRows& x) {
      const std::vector<ScheduledSenderRow>& r = x.rows();
      for (int q = 0; q < 6; ++q) {
        // check runs only after an insertion, so r is never empty here.
        const std::size_t after = random.below32(static_cast<std::uint32_t>(r.size()));
        const std::uint32_t want = q % 2 == 0 ? length : random.below32(4 * length);
        ASSERT_EQ(x.first_gap_at_least(after, want), scanned_first_gap(r, after, want))
            << "trial " << trial << " rows " << r.size() << " after " << after << " length " << want;
      }
    };
    for (std::size_t i = 0; i < layout.size(); ++i) {
      insert(rows, layout[i]);
      check(rows);
      if (i == layout.size() / 2) {
        // From here on the original keeps growing while the copy is checked unchanged, so an
        // insertion into one must not disturb the other's index.
        copied = rows;
      } else if (i > layout.size() / 2) {
        check(copied);
      }
    }
    // The copy takes the same rows in the opposite order.
    for (std::size_t i = layout.size() - 1; i > layout.size() / 2; --i) {
      insert(copied, layout[i]);
      check(copied);
    }
    ASSERT_EQ(copied.rows(), rows.rows());
  }
}

}  // namespace
}  // namespace oxu::exchange
