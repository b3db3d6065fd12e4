/*
 * Tests that written lines parse back to equal records and that a missing validation key reads as
 * deferred. It also checks that each kind of bad line is reported with its message and line
 * number.
 */
#include "oxu/toolkit/order_file.hpp"

#include <gtest/gtest.h>

namespace oxu::toolkit {
namespace {

TEST(OrderFile, LinesReadBackAsWritten) {
  // A quoted snapshot name with a space, the largest phase and incremental validation make
  // escaping and every field round-trip.
  const OrderRecord first{.snapshot = "dir/a \"b\".json",
                          .phase = 4294967295U,
                          .tile_count = 1472,
                          .repeat_aware = true,
                          .horizon_cycles = 12345,
                          .validation = codegen::AlignmentValidation::Incremental,
                          .order = {3, 0, 2, 1}};
  // The second record relies on defaults, a horizon of 0 and deferred validation, which are still
  // written out explicitly.
  const OrderRecord second{.snapshot = "x.json", .phase = 0, .tile_count = 4, .repeat_aware = false, .order = {}};
  EXPECT_EQ(order_line(second),
            "{\"snapshot\": \"x.json\", \"phase\": 0, \"tileCount\": 4, \"repeatAware\": false, "
            "\"horizonCycles\": 0, \"alignmentValidation\": \"deferred\", \"order\": []}\n");
  // The blank line between the records must be skipped without changing either record.
  const auto read = parse_order_file(order_line(first) + "\n" + order_line(second));
  ASSERT_TRUE(read.has_value()) << read.error().what;
  ASSERT_EQ(read->size(), 2U);
  EXPECT_EQ((*read)[0], first);
  EXPECT_EQ((*read)[1], second);
}

TEST(OrderFile, ValidationIsDeferredUnlessTheLineSaysOtherwise) {
  const auto read = parse_order_file(
      "{\"snapshot\": \"s\", \"phase\": 1, \"tileCount\": 4, \"repeatAware\": true, \"horizonCycles\": 9, "
      "\"order\": [0]}");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->front().validation, codegen::AlignmentValidation::Deferred);
}

TEST(OrderFile, FaultsNameTheirLine) {
  const std::string good =
      "{\"snapshot\": \"s\", \"phase\": 1, \"tileCount\": 4, \"repeatAware\": true, \"horizonCycles\": 9, "
      "\"order\": [0]}\n";
  struct Case {
    std::string line;
    std::string what;
  };
  // Each bad line gives only the fields up to the one that fails, because record_of stops at the
  // first error. -1 and 4294967296 both get the range message, and "Deferred" fails because
  // matching is case-sensitive.
  const std::vector<Case> cases{
      {"{\"snapshot\": \"s\"", "not valid JSON"},
      {"[1, 2]", "not a JSON object"},
      {"{\"phase\": 1}", "\"snapshot\" is not a string"},
      {"{\"snapshot\": \"s\", \"phase\": -1}", "\"phase\" is not an integer from 0 to 4294967295"},
      {"{\"snapshot\": \"s\", \"phase\": 4294967296}", "\"phase\" is not an integer from 0 to 4294967295"},
      {"{\"snapshot\": \"s\", \"phase\": 1, \"tileCount\": 65536}", "\"tileCount\" is not an integer from 0 to 65535"},
      {"{\"snapshot\": \"s\", \"phase\": 1, \"tileCount\": 4, \"repeatAware\": 1}",
       "\"repeatAware\" is not true or false"},
      {"{\"snapshot\": \"s\", \"phase\": 1, \"tileCount\": 4, \"repeatAware\": true, \"horizonCycles\": 1.5}",
       "\"horizonCycles\" is not an integer from 0 to 4294967295"},
      {"{\"snapshot\": \"s\", \"phase\": 1, \"tileCount\": 4, \"repeatAware\": true, \"horizonCycles\": 1}",
       "\"order\" is not an array"},
      {"{\"snapshot\": \"s\", \"phase\": 1, \"tileCount\": 4, \"repeatAware\": true, \"horizonCycles\": 1, "
       "\"alignmentValidation\": \"Deferred\", \"order\": []}",
       "\"alignmentValidation\" is not \"deferred\" or \"incremental\""},
      {"{\"snapshot\": \"s\", \"phase\": 1, \"tileCount\": 4, \"repeatAware\": true, \"horizonCycles\": 1, "
       "\"order\": [0, \"1\"]}",
       "\"order\" holds something other than transfer indices"},
  };
  for (const Case& c : cases) {
    const auto read = parse_order_file(good + "\n" + c.line + "\n");
    ASSERT_FALSE(read.has_value()) << c.line;
    EXPECT_EQ(read.error().line, 3U) << c.line;
    EXPECT_EQ(read.error().what, c.what) << c.line;
  }
}

}  // namespace
}  // namespace oxu::toolkit
