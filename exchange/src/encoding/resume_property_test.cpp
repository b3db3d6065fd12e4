// Resuming from a previous encoding is an optimisation only: after every
// random change to a tile, the encoding that resumes from the tile's
// previous encoding must equal the encoding from scratch (the same words,
// or the same error).
//
// The test keeps a tile's sender rows and receive events the way the tile
// program schedule does: sender rows sorted by start and never
// overlapping, each event inserted after all events with a cycle at or
// below its own, and the two dirty indexes lowered to every insertion or
// removal index since the last successful encoding. Steps append sender
// rows, ordinary and paired receives, back-to-back streams and single
// controls placed at small distances from the sends' starts and ends.
//
// OXU_PROPERTY_STEPS sets the number of steps (default 10000).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oxu/exchange/encoding/scheduled_program.hpp"
#include "oxu/exchange/instruction_words.hpp"
#include "oxu/exchange/row_timing.hpp"
#include "oxu/testing/split_mix.hpp"

namespace oxu::exchange::encoding {
namespace {

using Rng = oxu::testing::SplitMix64;

// A tile's schedule as the tile program schedule keeps it, with the last
// successful encoding and the dirty indexes since.
struct TileModel {
  std::vector<ScheduledSenderRow> senders;
  std::vector<ReceiveEvent> events;
  std::uint32_t horizon = 0;
  std::shared_ptr<const EncodedSchedule> previous;
  std::size_t sender_dirty_from = 0;
  std::size_t receive_dirty_from = 0;
  // Where the last ordinary and paired streams ended (for back-to-back
  // streams).
  std::optional<std::uint32_t> ordinary_end;
  std::optional<std::uint32_t> paired_end;

  [[nodiscard]] bool fits_sender(std::uint32_t start, std::uint32_t end) const {
    const auto at =
        std::lower_bound(senders.begin(), senders.end(), start,
                         [](const ScheduledSenderRow& row, std::uint32_t s) { return row.start_cycle < s; });
    if (at != senders.begin() && std::prev(at)->end_cycle > start) return false;
    return at == senders.end() || at->start_cycle >= end;
  }

  void insert_sender(const ScheduledSenderRow& row) {
    const auto at = std::lower_bound(
        senders.begin(), senders.end(), row.start_cycle,
        [](const ScheduledSenderRow& other, std::uint32_t start) { return other.start_cycle < start; });
    const auto index = static_cast<std::size_t>(at - senders.begin());
    sender_dirty_from = std::min(sender_dirty_from, index);
    senders.insert(at, row);
  }

  void insert_event(const ReceiveEvent& event) {
    const auto at =
        std::upper_bound(events.begin(), events.end(), event.cycle,
                         [](std::uint32_t cycle, const ReceiveEvent& other) { return cycle < other.cycle; });
    const auto index = static_cast<std::size_t>(at - events.begin());
    receive_dirty_from = std::min(receive_dirty_from, index);
    events.insert(at, event);
  }

  // Removes the first event of `kind` at `cycle`, if there is one.
  void remove_event(std::uint32_t cycle, ReceiveEventKind kind) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].cycle == cycle && events[i].kind == kind) {
        receive_dirty_from = std::min(receive_dirty_from, i);
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  void raise_horizon(std::uint32_t cycle) { horizon = std::max(horizon, cycle); }
};

// Cycles near which encodings are delicate: the starts and ends of sends
// (0, 1 or 2 cycles before or after), inside sends, next to other events,
// and past everything placed so far.
std::uint32_t interesting_cycle(Rng& rng, const TileModel& tile) {
  const std::uint32_t nudge = rng.below32(5);  // -2..+2 around the chosen point
  const auto near = [&](std::uint32_t cycle) { return cycle + nudge >= 2 ? cycle + nudge - 2 : 0u; };
  switch (rng.below32(6)) {
    case 0:
      if (!tile.senders.empty())
        return near(tile.senders[rng.below32(static_cast<std::uint32_t>(tile.senders.size()))].start_cycle);
      break;
    case 1:
      if (!tile.senders.empty())
        return near(tile.senders[rng.below32(static_cast<std::uint32_t>(tile.senders.size()))].end_cycle);
      break;
    case 2:
      if (!tile.senders.empty()) {
        const ScheduledSenderRow& row = tile.senders[rng.below32(static_cast<std::uint32_t>(tile.senders.size()))];
        return row.start_cycle + rng.below32(row.end_cycle - row.start_cycle + 1);
      }
      break;
    case 3:
      if (!tile.events.empty())
        return near(tile.events[rng.below32(static_cast<std::uint32_t>(tile.events.size()))].cycle);
      break;
    case 4:
      return rng.below32(tile.horizon + 100);
    default:
      break;
  }
  return tile.horizon + 1 + rng.below32(150);
}

// Controls as the topology builds them, with arbitrary wait fields.
std::uint32_t xpic(Rng& rng, std::uint32_t value) { return xpic_control_word(rng.below32(4096), value); }
std::uint32_t pic(Rng& rng, std::uint32_t value) { return pic_control_word(rng.below32(128), value); }

std::uint32_t source_id(Rng& rng) {
  const std::uint32_t id = rng.below32(0x1000);
  return id == kXpicTeardownValue ? id + 1 : id;
}

// What one step changed, for the check that a tail change shares chunks.
struct StepShape {
  std::uint32_t old_horizon = 0;
  bool tail_only = true;  // every new sender row and event lies after old_horizon
};

void note_cycle(StepShape& shape, std::uint32_t cycle) {
  if (cycle <= shape.old_horizon) shape.tail_only = false;
}

// A sender row: Sync, optional Delay, Explicit send of up to 64 words,
// optional Offset send, optional Delay, Return.
void append_sender(Rng& rng, TileModel& tile, StepShape& shape) {
  const std::uint32_t initial = rng.between(1, 64);
  std::uint32_t offset_words = 0;
  if (rng.percent(50)) offset_words = rng.percent(3) ? rng.between(3000, 4096) : rng.between(1, 200);
  const std::uint32_t length = initial + offset_words;
  const std::uint32_t control = rng.between(1, 7);
  const std::uint32_t address = rng.percent(10) ? kMaxSendAddressField - rng.below32(300) : rng.below32(0x40000);

  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint32_t start = 0;
    if (rng.percent(50) && !tile.senders.empty()) {
      start = tile.senders.back().end_cycle + (rng.percent(25) ? 0 : rng.below32(300));  // 0: back to back
    } else if (rng.percent(40)) {
      start = tile.horizon + rng.below32(200);
    } else {
      start = interesting_cycle(rng, tile);
    }
    if (!tile.fits_sender(start, start + length)) continue;

    const std::uint32_t lead = std::min(start, rng.percent(60) ? rng.below32(120) : 0u);
    const std::uint32_t trail = rng.percent(30) ? rng.between(1, 10) : 0;
    ExchangeRow row{};
    std::size_t at = 0;
    row[at++] = kSyncWord;
    if (lead > 0) row[at++] = delay_word(lead);
    row[at++] = explicit_send_word(initial, control) | (address << 3);
    if (offset_words > 0) row[at++] = offset_send_word(offset_words, control);
    if (trail > 0) row[at++] = delay_word(trail);
    row[at++] = kReturnWord;

    tile.insert_sender({.words = row, .start_cycle = start, .end_cycle = start + length});
    tile.raise_horizon(start + length + trail);
    note_cycle(shape, start);
    return;
  }
}

void add(TileModel& tile, StepShape& shape, const ReceiveEvent& event) {
  tile.insert_event(event);
  note_cycle(shape, event.cycle);
}

// An ordinary stream from `source_cycle`: source, pointer (or none, when
// the pointer carries on), teardown after `count` cycles. A stream that
// continues one ending at `source_cycle` replaces that stream's teardown.
void add_ordinary_stream(Rng& rng, TileModel& tile, StepShape& shape, std::uint32_t source_cycle, bool continues) {
  const std::uint32_t count = rng.between(1, 200);
  if (continues) {
    tile.remove_event(source_cycle, ReceiveEventKind::Teardown);
    shape.tail_only = false;
  }
  add(tile, shape, {.cycle = source_cycle, .word = xpic(rng, source_id(rng)), .kind = ReceiveEventKind::Source});
  std::uint32_t payload_end = source_cycle + count;
  if (!continues || rng.percent(50)) {
    const std::uint32_t delta = rng.percent(60) ? rng.below32(3) : rng.below32(60);
    const std::uint32_t pointer_cycle = source_cycle + delta;
    add(tile, shape,
        {.cycle = pointer_cycle, .word = pic(rng, rng.below32(0x40000)), .kind = ReceiveEventKind::Pointer});
    payload_end = std::max(payload_end, pointer_cycle + count);
  }
  add(tile, shape,
      {.cycle = source_cycle + count, .word = xpic(rng, kXpicTeardownValue), .kind = ReceiveEventKind::Teardown});
  tile.ordinary_end = source_cycle + count;
  tile.raise_horizon(payload_end + rng.below32(60));
}

// A paired receive: format start, paired pointer two cycles later, format
// end after `count` cycles, and, on some tiles, a paired source and
// teardown. `start` given: the format continues one that ended there.
void append_paired_receive(Rng& rng, TileModel& tile, StepShape& shape, std::optional<std::uint32_t> start) {
  const std::uint32_t count = rng.between(64, 300);
  const std::uint32_t format_cycle = start ? *start : interesting_cycle(rng, tile);
  if (start) {
    tile.remove_event(*start, ReceiveEventKind::PairedFormat);
    shape.tail_only = false;
  } else {
    add(tile, shape,
        {.cycle = format_cycle,
         .word = pic(rng, kPicPairedFormatFlag | rng.between(1, 2)),
         .kind = ReceiveEventKind::PairedFormat});
  }
  add(tile, shape,
      {.cycle = format_cycle + 2, .word = pic(rng, rng.below32(0x40000)), .kind = ReceiveEventKind::PairedPointer});
  add(tile, shape,
      {.cycle = format_cycle + count, .word = pic(rng, kPicPairedFormatFlag), .kind = ReceiveEventKind::PairedFormat});
  if (rng.percent(50)) {
    const std::uint32_t source_cycle = format_cycle > 3 ? format_cycle - rng.below32(4) : format_cycle;
    add(tile, shape,
        {.cycle = source_cycle,
         .word = xpic(rng, kXpicPairedFlag | source_id(rng)),
         .kind = ReceiveEventKind::PairedSource});
    add(tile, shape,
        {.cycle = source_cycle + count,
         .word = xpic(rng, kXpicPairedFlag | kXpicTeardownValue),
         .kind = ReceiveEventKind::PairedTeardown});
  }
  tile.paired_end = format_cycle + count;
  tile.raise_horizon(format_cycle + count + 2 + rng.below32(60));
}

// One control at a delicate distance from a send or another control.
void append_single_control(Rng& rng, TileModel& tile, StepShape& shape) {
  const std::uint32_t cycle = interesting_cycle(rng, tile);
  switch (rng.below32(3)) {
    case 0:
      add(tile, shape, {.cycle = cycle, .word = xpic(rng, source_id(rng)), .kind = ReceiveEventKind::Source});
      break;
    case 1:
      add(tile, shape, {.cycle = cycle, .word = xpic(rng, kXpicTeardownValue), .kind = ReceiveEventKind::Teardown});
      break;
    default:
      add(tile, shape, {.cycle = cycle, .word = pic(rng, rng.below32(0x40000)), .kind = ReceiveEventKind::Pointer});
      break;
  }
  tile.raise_horizon(cycle + rng.below32(20));
}

void append_random(Rng& rng, TileModel& tile, StepShape& shape) {
  const std::uint32_t pick = rng.below32(100);
  if (pick < 30) {
    append_sender(rng, tile, shape);
  } else if (pick < 58) {
    add_ordinary_stream(rng, tile, shape, interesting_cycle(rng, tile), false);
  } else if (pick < 70) {
    append_paired_receive(rng, tile, shape, std::nullopt);
  } else if (pick < 80 && tile.ordinary_end) {
    add_ordinary_stream(rng, tile, shape, *tile.ordinary_end, true);
  } else if (pick < 85 && tile.paired_end) {
    append_paired_receive(rng, tile, shape, tile.paired_end);
  } else {
    append_single_control(rng, tile, shape);
  }
}

std::size_t property_steps() {
  const char* text = std::getenv("OXU_PROPERTY_STEPS");
  if (text == nullptr || *text == '\0') return 10000;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// Checkpoints agree in everything but the interval limit. A checkpoint
// kept from the previous encoding carries the limit its SENDPICP was sized
// with; an encoding from scratch may find another limit that gives the
// same SENDPICP (one cut to 64 cycles either way).
bool same_checkpoints(const Chunks<Checkpoint>& a, const Chunks<Checkpoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    Checkpoint x = a[i];
    Checkpoint y = b[i];
    x.interval_limit = 0;
    y.interval_limit = 0;
    if (!(x == y)) return false;
  }
  return true;
}

TEST(ResumePropertyTest, ResumedEncodingEqualsEncodingFromScratch) {
  const std::size_t steps = property_steps();
  Rng rng(0x5EED0F7113ull);
  TileModel tile;
  std::size_t successes = 0;
  std::size_t failures = 0;
  std::size_t tail_checks = 0;
  std::size_t failed_in_a_row = 0;

  for (std::size_t step = 0; step < steps; ++step) {
    // Fresh tile now and then, and whenever it has stayed unencodable.
    if (tile.events.size() > 600 || tile.senders.size() > 80 || failed_in_a_row > 3) {
      tile = TileModel{};
      failed_in_a_row = 0;
    }
    const TileModel before = tile;
    StepShape shape{.old_horizon = tile.horizon};
    const std::uint32_t appends = rng.percent(25) ? rng.between(2, 3) : 1;
    for (std::uint32_t i = 0; i < appends; ++i) append_random(rng, tile, shape);

    const PreviousEncoding previous{.encoding = tile.previous,
                                    .sender_dirty_from = tile.sender_dirty_from,
                                    .receive_dirty_from = tile.receive_dirty_from};
    auto resumed = build_scheduled_program(tile.senders, tile.events, tile.horizon, previous);
    const auto scratch = build_scheduled_program(tile.senders, tile.events, tile.horizon, PreviousEncoding{});

    ASSERT_EQ(resumed.has_value(), scratch.has_value())
        << "step " << step << ": "
        << (resumed ? "resumed succeeded, scratch failed with " + scratch.error().message()
                    : "resumed failed with " + resumed.error().message());
    if (!scratch) {
      ASSERT_EQ(resumed.error(), scratch.error()) << "step " << step;
      ++failures;
      ++failed_in_a_row;
      // Most failed trials are dropped, as the builder drops a trial copy;
      // the others stay, with the older encoding still the previous one.
      if (rng.percent(92)) tile = before;
      continue;
    }
    ASSERT_EQ(resumed->words.to_vector(), scratch->words.to_vector()) << "step " << step;
    ASSERT_TRUE(same_checkpoints(resumed->checkpoints, scratch->checkpoints)) << "step " << step;

    // Only this step's changes lie after the previous encoding.
    const bool previous_is_last_state =
        before.sender_dirty_from == before.senders.size() && before.receive_dirty_from == before.events.size();
    if (shape.tail_only && previous_is_last_state && tile.previous && tile.previous->words.size() >= 3 * kChunkSize) {
      EXPECT_GE(resumed->words.shared_chunks_with(tile.previous->words), 1u) << "step " << step;
      EXPECT_GE(resumed->checkpoints.shared_chunks_with(tile.previous->checkpoints), 1u) << "step " << step;
      ++tail_checks;
    }
    ++successes;
    failed_in_a_row = 0;
    tile.previous = std::make_shared<const EncodedSchedule>(*std::move(resumed));
    tile.sender_dirty_from = tile.senders.size();
    tile.receive_dirty_from = tile.events.size();
  }

  // A walk of the default length must reach both outcomes and tails long
  // enough to share chunks.
  if (steps >= 1000) {
    EXPECT_GT(successes, steps / 10);
    EXPECT_GT(failures, steps / 20);
    EXPECT_GT(tail_checks, 0u);
  }
}

// A large tile extended at its end: the new encoding keeps all but the
// last chunks of the previous one.
TEST(ResumePropertyTest, TailAppendSharesThePrefix) {
  Rng rng(7);
  TileModel tile;
  StepShape ignored;
  for (std::uint32_t block = 0; block < 60; ++block) {
    const std::uint32_t base = block * 400;
    ExchangeRow row{};
    row[0] = kSyncWord;
    row[1] = explicit_send_word(64, 1);
    row[2] = offset_send_word(36, 1);
    row[3] = kReturnWord;
    tile.insert_sender({.words = row, .start_cycle = base + 10, .end_cycle = base + 110});
    add(tile, ignored, {.cycle = base + 150, .word = xpic(rng, 9), .kind = ReceiveEventKind::Source});
    add(tile, ignored, {.cycle = base + 150, .word = pic(rng, 0x80), .kind = ReceiveEventKind::Pointer});
    add(tile, ignored,
        {.cycle = base + 250, .word = xpic(rng, kXpicTeardownValue), .kind = ReceiveEventKind::Teardown});
    tile.raise_horizon(base + 300);
  }
  auto first = build_scheduled_program(tile.senders, tile.events, tile.horizon, {});
  ASSERT_TRUE(first) << first.error().message();
  const auto previous = std::make_shared<const EncodedSchedule>(*std::move(first));
  const std::size_t old_senders = tile.senders.size();
  const std::size_t old_events = tile.events.size();

  tile.sender_dirty_from = old_senders;
  tile.receive_dirty_from = old_events;
  add_ordinary_stream(rng, tile, ignored, tile.horizon + 20, false);
  ASSERT_EQ(tile.receive_dirty_from, old_events);

  const auto resumed = build_scheduled_program(tile.senders, tile.events, tile.horizon,
                                               {.encoding = previous,
                                                .sender_dirty_from = tile.sender_dirty_from,
                                                .receive_dirty_from = tile.receive_dirty_from});
  const auto scratch = build_scheduled_program(tile.senders, tile.events, tile.horizon, {});
  ASSERT_TRUE(resumed && scratch);
  EXPECT_EQ(resumed->words.to_vector(), scratch->words.to_vector());
  EXPECT_GE(resumed->words.shared_chunks_with(previous->words), previous->words.size() / kChunkSize - 1);
  EXPECT_EQ(scratch->words.shared_chunks_with(previous->words), 0u);
}

}  // namespace
}  // namespace oxu::exchange::encoding
