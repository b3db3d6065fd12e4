#pragma once
// Program rows for the tests of tile schedules and of the send-offset search.

#include <cstddef>
#include <cstdint>

#include "oxu/exchange/instruction_words.hpp"

namespace oxu::exchange::test_rows {

// Sync, a lead-in delay, an Explicit send of `words` words, Return: at
// offset o the send runs over [o + delay, o + delay + words).
inline ExchangeRow sender_row(std::uint32_t delay, std::uint32_t words) {
  ExchangeRow row{};
  std::size_t i = 0;
  row[i++] = kSyncWord;
  if (delay > 0) row[i++] = delay_word(delay);
  row[i++] = explicit_send_word(words, 1);
  row[i++] = kReturnWord;
  return row;
}

// An ordinary receiver row for `count` < 52 words: the source switches at
// t + 1, the teardown count cycles later, the pointer at t + 1 + count + 42.
inline ExchangeRow receiver_row(std::uint32_t t, std::uint32_t count, std::uint32_t source = 5) {
  return ExchangeRow{kSyncWord,
                     xpic_control_word(t, source),
                     xpic_control_word(count - 1, kXpicTeardownValue),
                     pic_control_word((51 - count) & 127, 0x14000),
                     delay_word(count + 5),
                     kReturnWord,
                     0,
                     0,
                     0};
}

}  // namespace oxu::exchange::test_rows
