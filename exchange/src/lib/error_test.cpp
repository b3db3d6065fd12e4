/*
 * Pins the exact message and debug text of every ExchangeError kind. Checks that equality compares
 * schedule reasons by their text rather than their storage, and tells kinds apart even when their
 * numbers are equal. Checks the escapes that debug_quoted applies.
 */
#include "oxu/exchange/error.hpp"

#include <gtest/gtest.h>

namespace oxu::exchange {
namespace {

struct Case {
  ExchangeError error;
  const char* message;
  const char* debug;
};

TEST(ExchangeErrorTest, MessagesAndDebugForms) {
  // The count cases show the range 1..=4148 in the message, and address 4097 shows as hex in the
  // message but as decimal in the debug form.
  const Case cases[] = {
      {ExchangeError::validation_budget_exceeded(), "exchange incremental-encoding work budget exhausted",
       "ValidationBudgetExceeded"},
      {ExchangeError::tile(7), "logical tile 7 is out of range", "Tile(7)"},
      {ExchangeError::duplicate_tile(), "exchange endpoints must be distinct", "DuplicateTile"},
      {ExchangeError::count(0), "exchange count 0 is outside 1..=4148", "Count(0)"},
      {ExchangeError::count(63), "exchange count 63 is outside 1..=4148", "Count(63)"},
      {ExchangeError::receiver_set(), "invalid multicast receiver set", "ReceiverSet"},
      {ExchangeError::schedule("sender delay"), "exchange schedule is not encodable: sender delay",
       "Schedule(\"sender delay\")"},
      {ExchangeError::plan_offset_range(5, 4),
       "exchange event offset 5 cycles from the phase-entry sync exceeds the encodable maximum of 4 cycles",
       "PlanOffsetRange { cycles: 5, maximum: 4 }"},
      {ExchangeError::address(4097), "tile address 0x1001 is not encodable", "Address(4097)"},
      {ExchangeError::host_packet(), "host exchange address or length is not encodable", "HostPacket"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(ExchangeErrorTest, ScheduleReasonsCompareByText) {
  // The same text in storage of its own, not the literal's.
  static constexpr char kOwnStorage[] = "sender delay";
  EXPECT_EQ(ExchangeError::schedule("sender delay"), ExchangeError::schedule(kOwnStorage));
  EXPECT_NE(ExchangeError::schedule("sender delay"), ExchangeError::schedule("sender payload"));
  // Equal numbers under different kinds still compare unequal.
  EXPECT_NE(ExchangeError::tile(1), ExchangeError::count(1));
}

// Each quote, the backslash and the trailing newline in the input come back escaped, and the whole
// result is wrapped in quotes.
TEST(ExchangeErrorTest, DebugQuotingEscapes) { EXPECT_EQ(debug_quoted("a \"b\" \\ c\n"), "\"a \\\"b\\\" \\\\ c\\n\""); }

}  // namespace
}  // namespace oxu::exchange
