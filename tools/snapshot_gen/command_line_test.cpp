/*
 * Drives parse_command_line and check_command_line through tables of argument lists. Accepted
 * lists are compared field by field with the expected options and output. Rejected lists must give
 * the shared parser's usage report on standard error with status 2, and they are compared by its
 * first line. Lists that parse but cannot generate must fail check_command_line with a message and
 * no causes. One test pins the full usage text, and one checks the edges of the ranges that pass.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxu::snapshot_gen {
namespace {

using Words = std::vector<std::string_view>;

// Brackets every word so that empty words and spaces show: {"-o", ""} prints "args: [-o] []".
std::string describe(const Words& words) {
  std::string text = "args:";
  for (const std::string_view word : words) text += " [" + std::string(word) + "]";
  return text;
}

// With no newline, find gives npos and substr keeps the whole text.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// ---------------------------------------------------------------------------
// Accepted command lines

struct AcceptedCase {
  Words words;
  GeneratorOptions options;
  std::optional<std::string> output;
};

// Fields an entry leaves out take GeneratorOptions' own defaults, so the first entry also checks
// that those defaults match the parser's 64, 1, 256 and 1. Among the entries, "+0" parses as 0,
// "-ox.json" attaches the value to the short option, and "--output=--x" takes a value that starts
// with dashes after '='.
const AcceptedCase kAccepted[] = {
    // Defaults: 64 tiles, 1 phase, 256 transfers, seed 1, standard output.
    {{"--pattern", "halo"}, {.pattern = Pattern::Halo}, std::nullopt},
    {{"--tiles=1472", "--phases", "3", "--transfers=0", "--seed", "18446744073709551615", "--output", "out.json",
      "--pattern=paired"},
     {.pattern = Pattern::Paired, .tiles = 1472, .phases = 3, .transfers = 0, .seed = 18446744073709551615U},
     "out.json"},
    // Every pattern by its name.
    {{"--pattern", "p2p"}, {.pattern = Pattern::P2p}, std::nullopt},
    {{"--pattern", "alltoall"}, {.pattern = Pattern::AllToAll}, std::nullopt},
    {{"--pattern", "broadcast"}, {.pattern = Pattern::Broadcast}, std::nullopt},
    {{"--pattern", "repeat"}, {.pattern = Pattern::Repeat}, std::nullopt},
    {{"--pattern", "loopback"}, {.pattern = Pattern::Loopback}, std::nullopt},
    {{"--pattern", "mixed"}, {.pattern = Pattern::Mixed}, std::nullopt},
    // The u32 counts up to their largest value; the semantic checks come later.
    {{"--pattern", "p2p", "--tiles", "4294967295", "--phases", "+0", "--transfers", "4294967295"},
     {.pattern = Pattern::P2p, .tiles = 4294967295U, .phases = 0, .transfers = 4294967295U},
     std::nullopt},
    {{"--pattern", "p2p", "--seed", "0"}, {.pattern = Pattern::P2p, .seed = 0}, std::nullopt},
    // The short output option, "-" for standard output, and a path that looks like an option after "=".
    {{"-o", "x.json", "--pattern", "p2p"}, {.pattern = Pattern::P2p}, "x.json"},
    {{"-ox.json", "--pattern", "p2p"}, {.pattern = Pattern::P2p}, "x.json"},
    {{"--pattern", "p2p", "--output", "-"}, {.pattern = Pattern::P2p}, std::nullopt},
    {{"--pattern", "p2p", "-o", "-"}, {.pattern = Pattern::P2p}, std::nullopt},
    {{"--pattern", "p2p", "--output=--x"}, {.pattern = Pattern::P2p}, "--x"},
    // An empty path parses; check_command_line rejects it.
    {{"--pattern", "p2p", "--output="}, {.pattern = Pattern::P2p}, ""},
};

// The ASSERT inside the loop stops the whole test at the first list that fails to parse, and the
// trace shows that list's words.
TEST(ParseCommandLine, AcceptsCommandLines) {
  for (const AcceptedCase& c : kAccepted) {
    SCOPED_TRACE(describe(c.words));
    const auto command = parse_command_line(c.words);
    ASSERT_TRUE(command.has_value()) << command.error().text;
    EXPECT_EQ(command->options.pattern, c.options.pattern);
    EXPECT_EQ(command->options.tiles, c.options.tiles);
    EXPECT_EQ(command->options.phases, c.options.phases);
    EXPECT_EQ(command->options.transfers, c.options.transfers);
    EXPECT_EQ(command->options.seed, c.options.seed);
    EXPECT_EQ(command->output, c.output);
  }
}

// ---------------------------------------------------------------------------
// Rejected command lines: the shared parser's usage report, status 2.

struct RejectedCase {
  Words words;
  std::string_view first_line;
};

// The separate word "-3" is not taken as the value of --tiles, so it counts as missing.
// "--tiles=-3", by contrast, passes "-3" to the number parser. Choices are case-sensitive, and one
// past the largest u32 or u64 is reported as too large.
const RejectedCase kRejected[] = {
    {{}, "error: the following required arguments were not provided:"},
    {{"--tiles", "4"}, "error: the following required arguments were not provided:"},
    {{"--pattern", "ring"},
     "error: invalid value 'ring' for '--pattern <NAME>': possible values are p2p, alltoall, halo, broadcast, "
     "paired, repeat, loopback, mixed"},
    {{"--pattern", "P2P"},
     "error: invalid value 'P2P' for '--pattern <NAME>': possible values are p2p, alltoall, halo, broadcast, "
     "paired, repeat, loopback, mixed"},
    {{"--pattern"}, "error: a value is required for '--pattern <NAME>' but none was supplied"},
    {{"--pattern", "p2p", "--tiles", "--seed", "2"},
     "error: a value is required for '--tiles <N>' but none was supplied"},
    {{"--pattern", "p2p", "--tiles", "-3"}, "error: a value is required for '--tiles <N>' but none was supplied"},
    {{"--pattern", "p2p", "--tiles=-3"}, "error: invalid value '-3' for '--tiles <N>': invalid digit found in string"},
    {{"--pattern", "p2p", "--tiles="},
     "error: invalid value '' for '--tiles <N>': cannot parse integer from empty string"},
    {{"--pattern", "p2p", "--phases", "12x"},
     "error: invalid value '12x' for '--phases <N>': invalid digit found in string"},
    {{"--pattern", "p2p", "--transfers", "4294967296"},
     "error: invalid value '4294967296' for '--transfers <N>': number too large to fit in target type"},
    {{"--pattern", "p2p", "--tiles", "18446744073709551616"},
     "error: invalid value '18446744073709551616' for '--tiles <N>': number too large to fit in target type"},
    {{"--pattern", "p2p", "--seed", "18446744073709551616"},
     "error: invalid value '18446744073709551616' for '--seed <N>': number too large to fit in target type"},
    {{"--pattern", "p2p", "--pattern", "halo"}, "error: the argument '--pattern <NAME>' cannot be used multiple times"},
    {{"--pattern", "p2p", "-o", "a", "--output", "b"},
     "error: the argument '--output <PATH>' cannot be used multiple times"},
    {{"--pattern", "p2p", "--colour", "red"}, "error: unexpected argument '--colour' found"},
    {{"--pattern", "p2p", "snapshot.json"}, "error: unexpected argument 'snapshot.json' found"},
    {{"--pattern", "p2p", "-o"}, "error: a value is required for '--output <PATH>' but none was supplied"},
};

// Only the first line is compared, since the rest of the report is the usage text pinned in the
// next test. The status and the standard-error flag are checked for every case.
TEST(ParseCommandLine, RejectsCommandLinesWithUsageReport) {
  for (const RejectedCase& c : kRejected) {
    SCOPED_TRACE(describe(c.words));
    const auto command = parse_command_line(c.words);
    ASSERT_FALSE(command.has_value());
    EXPECT_EQ(command.error().status, 2);
    EXPECT_TRUE(command.error().to_stderr);
    EXPECT_EQ(first_line(command.error().text), c.first_line);
  }
}

// Pins the whole report for a missing required option: the error, the missing option, the usage
// line and the help hint, with blank lines between them.
TEST(ParseCommandLine, NamesTheMissingPatternInTheUsage) {
  const auto command = parse_command_line(Words{"--seed", "3"});
  ASSERT_FALSE(command.has_value());
  EXPECT_EQ(command.error().text,
            "error: the following required arguments were not provided:\n"
            "  --pattern <NAME>\n"
            "\n"
            "Usage: oxu-snapshot-gen [OPTIONS] --pattern <NAME>\n"
            "\n"
            "For more information, try '--help'.\n");
}

// ---------------------------------------------------------------------------
// Values that parse but cannot generate: "Error: ..." with status 1.

struct UnusableCase {
  Words words;
  std::string_view message;
};

// Every list here parses, including a tile count of 4294967295 that fits in a u32 but not in the
// range. The last entry shows that the output path is checked before the tile count.
const UnusableCase kUnusable[] = {
    {{"--pattern", "p2p", "--tiles", "1473"}, "tile count 1473 is outside 1..1472"},
    {{"--pattern", "p2p", "--tiles", "0"}, "tile count 0 is outside 1..1472"},
    {{"--pattern", "p2p", "--tiles", "4294967295"}, "tile count 4294967295 is outside 1..1472"},
    {{"--pattern", "p2p", "--phases", "0"}, "phase count must be at least 1"},
    {{"--pattern", "p2p", "--tiles", "1"}, "pattern p2p needs at least 2 tiles for any transfer, got 1"},
    {{"--pattern", "paired", "--tiles", "3"}, "pattern paired needs at least 4 tiles for any transfer, got 3"},
    {{"--pattern", "p2p", "--output="}, "--output needs a file path"},
    // The output is checked first.
    {{"--pattern", "p2p", "--tiles", "0", "--output="}, "--output needs a file path"},
};

// Each failure must be a plain message with no causes attached.
TEST(CheckCommandLine, RejectsValuesThatCannotGenerate) {
  for (const UnusableCase& c : kUnusable) {
    SCOPED_TRACE(describe(c.words));
    const auto command = parse_command_line(c.words);
    ASSERT_TRUE(command.has_value()) << command.error().text;
    const auto checked = check_command_line(*command);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message, c.message);
    EXPECT_TRUE(checked.error().causes.empty());
  }
}

TEST(CheckCommandLine, AcceptsTheEdgesOfTheRanges) {
  // The edges that must pass: 1472 tiles at the top, 2 tiles for p2p, 4 for paired, and 1 tile
  // only when there are no transfers.
  const Words accepted[] = {
      {"--pattern", "p2p", "--tiles", "1472"},
      {"--pattern", "p2p", "--tiles", "2"},
      {"--pattern", "paired", "--tiles", "4"},
      {"--pattern", "p2p", "--tiles", "1", "--transfers", "0"},
  };
  for (const Words& words : accepted) {
    SCOPED_TRACE(describe(words));
    const auto command = parse_command_line(words);
    ASSERT_TRUE(command.has_value()) << command.error().text;
    EXPECT_TRUE(check_command_line(*command).has_value());
  }
}

}  // namespace
}  // namespace oxu::snapshot_gen
