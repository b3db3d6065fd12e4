#include "oxu/exchange/send_offset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "oxu/exchange/checked.hpp"
#include "oxu/testing/split_mix.hpp"
#include "testing/rows.hpp"

namespace oxu::exchange {
namespace {

// A send row of `words` (1..64) words after a one-cycle delay: at offset o
// it runs over [o + 1, o + 1 + words).
ExchangeRow one_cycle_sender(std::uint32_t words) { return test_rows::sender_row(1, words); }

// A receiver row whose source control takes effect one cycle after the
// offset, its teardown `count` cycles later and its pointer after that.
ExchangeRow receiver_row(std::uint32_t count) { return test_rows::receiver_row(0, count); }

// Places a send over [start, start + words); start must be at least 1.
bool place_send(TileProgramSchedule& tile, std::uint32_t start, std::uint32_t words) {
  return tile.append_sender_at(one_cycle_sender(words), start - 1).has_value();
}

// The search as the rule states it, one step at a time: the first row in
// stored order that overlaps the send moves it to that row's end; a receive
// control on the send's first cycle or the one after moves it by one.
std::expected<std::uint32_t, ExchangeError> stepwise_send_offset(const TileProgramSchedule& tile,
                                                                 const SenderRowTiming& send, std::uint32_t o) {
  for (;;) {
    const auto start = checked_add(o, send.start_cycle);
    const auto end = checked_add(o, send.end_cycle);
    if (!start || !end) return std::unexpected(ExchangeError::schedule("send offset overflow"));
    const auto& rows = tile.senders();
    const auto busy = std::find_if(rows.begin(), rows.end(), [&](const ScheduledSenderRow& row) {
      return row.start_cycle < *end && *start < row.end_cycle;
    });
    if (busy != rows.end()) {
      if (busy->end_cycle < send.start_cycle) return std::unexpected(ExchangeError::schedule("send offset order"));
      o = busy->end_cycle - send.start_cycle;
      continue;
    }
    const auto& events = tile.receive_events();
    const auto event =
        std::find_if(events.begin(), events.end(), [&](const ReceiveEvent& e) { return e.cycle >= *start; });
    if (event != events.end() && event->cycle <= saturating_add(*start, 1)) {
      const auto next = checked_add(o, 1);
      if (!next) return std::unexpected(ExchangeError::schedule("send offset overflow"));
      o = *next;
      continue;
    }
    return o;
  }
}

SenderRowTiming send_over(std::uint32_t start, std::uint32_t end) {
  return SenderRowTiming{.start_cycle = start, .end_cycle = end, .horizon = end};
}

TEST(EarliestSendOffsetTest, Cases) {
  struct Send {
    std::uint32_t start;
    std::uint32_t words;
  };
  struct Case {
    const char* name;
    std::vector<Send> rows;
    std::vector<std::uint32_t> receive_offsets;  // receiver_row(1) placed there: controls at +1, +2 and +53
    std::uint32_t from;
    std::expected<std::uint32_t, ExchangeError> offset;
  };
  // The send runs over [o + 10, o + 14).
  const SenderRowTiming send = send_over(10, 14);
  const std::expected<std::uint32_t, ExchangeError> overflow =
      std::unexpected(ExchangeError::schedule("send offset overflow"));
  const Case cases[] = {
      {"empty tile", {}, {}, 3, 3},
      {"before the first row", {{20, 5}}, {}, 0, 0},
      {"touches the next row", {{20, 5}}, {}, 6, 6},
      {"overlaps the first row", {{12, 5}}, {}, 0, 7},
      {"starts inside a row", {{5, 10}}, {}, 0, 5},
      {"touching rows", {{10, 4}, {14, 6}, {20, 1}, {21, 9}}, {}, 0, 20},
      {"gaps shorter than the send", {{10, 4}, {17, 6}, {26, 1}, {30, 9}}, {}, 0, 29},
      {"a gap as long as the send", {{10, 4}, {17, 6}, {27, 1}}, {}, 0, 13},
      {"a gap one shorter", {{10, 4}, {17, 6}, {26, 1}}, {}, 0, 17},
      {"from inside a run", {{10, 4}, {14, 6}, {20, 1}, {21, 9}}, {}, 5, 20},
      // Landing at cycle 14 after the row [10, 14).
      {"controls on the landing cycle and the next", {{10, 4}}, {13}, 0, 6},
      {"controls before and on the landing cycle", {{10, 4}}, {12}, 0, 5},
      {"controls just before the landing cycle", {{10, 4}}, {11}, 0, 4},
      {"controls one and two cycles after the landing", {{10, 4}}, {14}, 0, 7},
      {"controls move the send into the next row", {{10, 4}, {19, 2}}, {13}, 0, 11},
      {"overflow at the start", {}, {}, 0xFFFFFFF2, overflow},
      {"fits at the last cycle", {}, {}, 0xFFFFFFF1, 0xFFFFFFF1},
      {"overflow past a run of rows", {{0xFFFFFFE0, 8}, {0xFFFFFFE8, 21}}, {}, 0xFFFFFFD4, overflow},
      {"a run that ends in time", {{0xFFFFFFE0, 8}, {0xFFFFFFE8, 19}}, {}, 0xFFFFFFD4, 0xFFFFFFF1},
  };
  for (const Case& c : cases) {
    TileProgramSchedule tile;
    for (const Send& row : c.rows) ASSERT_TRUE(place_send(tile, row.start, row.words)) << c.name;
    for (const std::uint32_t offset : c.receive_offsets) {
      ASSERT_TRUE(tile.append_receiver_at(receiver_row(1), offset, 1).has_value()) << c.name;
    }
    EXPECT_EQ(earliest_send_offset(tile, send, c.from), c.offset) << c.name;
    EXPECT_EQ(stepwise_send_offset(tile, send, c.from), c.offset) << c.name;
  }
}

// A random tile: rows with gaps of every size relative to the send window
// (touching rows, one cycle short, exactly long enough, one more, random),
// placed in a random order so that rows also go into gaps between others,
// sometimes ending next to the last cycle; receive controls at, just before
// and just after the ends of rows, where the search lands.
struct RandomTile {
  TileProgramSchedule tile;
  std::vector<std::uint32_t> landings;  // row ends
};

std::vector<std::pair<std::uint32_t, std::uint32_t>> random_layout(oxu::testing::SplitMix64& random,
                                                                   std::uint32_t window) {
  const std::uint32_t gaps[] = {0, 0, 1, saturating_sub(window, 1), window, window + 1, random.below32(3 * window + 1)};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // start, words
  std::uint32_t cursor = 0;
  const std::uint32_t count = random.below32(160);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t start = cursor + gaps[random.below32(std::size(gaps))];
    const std::uint32_t words = random.between(1, 64);
    rows.emplace_back(start, words);
    cursor = start + words;
  }
  // Near the top of the cycle range the search can run off its end.
  const std::uint32_t base =
      random.percent(20) ? kU32Max - cursor - random.below32(2 * window + 2) : random.between(1, 200);
  for (auto& row : rows) row.first += base;
  return rows;
}

void place_controls(oxu::testing::SplitMix64& random, RandomTile& drawn) {
  for (const std::uint32_t end : drawn.landings) {
    if (!random.percent(25) || end < 3) continue;
    // The source control lands one cycle after the row's offset; a failing
    // append (an overlapping stream) changes nothing.
    const std::uint32_t control = end - 2 + random.below32(4);
    const std::uint32_t count = random.between(1, 4);
    (void)drawn.tile.append_receiver_at(receiver_row(count), control - 1, count);
  }
}

TEST(EarliestSendOffsetTest, AgreesWithTheStepwiseSearch) {
  oxu::testing::SplitMix64 random(29);
  for (int trial = 0; trial < 200; ++trial) {
    // Rows always send, but the search does not rely on the send doing so.
    const std::uint32_t window = random.percent(10) ? 0 : random.between(1, 48);
    const std::uint32_t lead = random.below32(40);
    const SenderRowTiming send = send_over(lead, lead + window);
    auto layout = random_layout(random, window);
    if (random.percent(70)) random.shuffle(layout);

    RandomTile drawn;
    const std::size_t half = layout.size() / 2;
    for (std::size_t i = 0; i < half; ++i) ASSERT_TRUE(place_send(drawn.tile, layout[i].first, layout[i].second));
    for (const ScheduledSenderRow& row : drawn.tile.senders()) drawn.landings.push_back(row.end_cycle);
    place_controls(random, drawn);
    // The rest goes on a copy, which must not disturb the original; a row
    // that would start next to a control is left out.
    RandomTile copy = drawn;
    for (std::size_t i = half; i < layout.size(); ++i) {
      if (place_send(copy.tile, layout[i].first, layout[i].second)) {
        copy.landings.push_back(layout[i].first + layout[i].second);
      }
    }

    for (const RandomTile* current : {&drawn, &copy}) {
      const TileProgramSchedule& tile = current->tile;
      std::vector<std::uint32_t> froms = {0, kU32Max, kU32Max - lead - window};
      for (int q = 0; q < 8; ++q) {
        froms.push_back(random.below32(current->landings.empty() ? 1000 : current->landings.back() / 2 + 1));
      }
      for (int q = 0; q < 8 && !current->landings.empty(); ++q) {
        const std::uint32_t landing = current->landings[random.below(current->landings.size())];
        froms.push_back(saturating_add(saturating_sub(landing, lead + window + 2), random.below32(window + 4)));
      }
      for (const std::uint32_t from : froms) {
        ASSERT_EQ(earliest_send_offset(tile, send, from), stepwise_send_offset(tile, send, from))
            << "trial " << trial << " from " << from << " rows " << tile.senders().size();
      }
    }
  }
}

}  // namespace
}  // namespace oxu::exchange
