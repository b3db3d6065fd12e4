// The shared parser on small commands of its own: the value types' accept
// and reject edges, required options, "--" and the closing text of the help
// page. The bench's own command line is pinned in bench/src/cli_test.cpp.

#include "oxu/toolkit/arg_parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "oxu/toolkit/common_args.hpp"

namespace oxu::toolkit {
namespace {

using Words = std::vector<std::string_view>;

// Widened to uint64_t so that the Size cases can share ValueCase<std::uint64_t>. The
// "00018446744073709551615" case only matches it when size_t is 64 bits.
constexpr std::uint64_t kSizeMax = std::numeric_limits<std::size_t>::max();
// 4294967295, the largest text that both U32 and PhaseId accept.
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Brackets every word so that empty words and trailing spaces stay visible in the SCOPED_TRACE
// output, e.g. {"f", ""} gives "args: [f] []".
std::string describe(std::span<const std::string_view> words) {
  std::string text = "args:";
  for (const std::string_view word : words) text += " [" + std::string(word) + "]";
  return text;
}

// Returns the whole text when there is no newline, because find returns npos and substr clamps the
// count. Reports are compared by their first line so that the usage tail after it is ignored.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// A command with one option of every value type.
constexpr std::array<std::string_view, 3> kColours{"red", "green", "blue"};

// None of these options is required. Only count has a default, "7"; the absent-values test reads
// it back as 7 and the help page shows it as "[default: 7]". None has a short name, so their help
// lines start with six spaces.
constexpr std::array kTypedArgs{
    ArgDeclaration{.id = "size",
            .long_name = "size",
            .value_name = "SIZE",
            .help = "A machine-size count",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Size},
    ArgDeclaration{.id = "count",
            .long_name = "count",
            .value_name = "COUNT",
            .help = "A 32-bit count",
            .default_value = "7",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::U32},
    ArgDeclaration{.id = "phase",
            .long_name = "phase",
            .value_name = "PHASE",
            .help = "Phase IDs",
            .kind = ArgKind::RepeatedValue,
            .value_type = ValueType::PhaseId},
    ArgDeclaration{.id = "colour",
            .long_name = "colour",
            .value_name = "COLOUR",
            .help = "A colour",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Choice,
            .choices = kColours},
    ArgDeclaration{.id = "ratio",
            .long_name = "ratio",
            .value_name = "RATIO",
            .help = "A ratio",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Ratio},
    ArgDeclaration{.id = "wait",
            .long_name = "wait",
            .value_name = "WAIT",
            .help = "A time in seconds",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Seconds},
    kHelpArg,
    kVersionArg,
};

// The two-line after_help is expected verbatim at the end of the help page, with a newline added
// after its last line.
constexpr CommandDeclaration kTyped{.name = "typed",
                             .version = "1.0",
                             .about = "Typed values of every kind",
                             .args = kTypedArgs,
                             .after_help = "Every value is checked when it is read.\nThe first problem wins."};

// ---------------------------------------------------------------------------
// Values: each text is given attached ("--count=TEXT"), so that texts that
// look like options reach the conversion. A rejected text is named by its
// reason; the report around it is the same for every type.

template <typename T>
struct ValueCase {
  std::string_view text;
  // A rejection reason is the text after the last ": " of the report's first line, e.g. kTooLarge.
  std::expected<T, std::string_view> expected;  // the value, or the reason of the rejection
};

// The option must be a long name in kTypedArgs, because the result of the find below is
// dereferenced without a check. take pulls the typed value out of an accepted Matches.
template <typename T, typename Take>
void check_values(std::string_view option, std::span<const ValueCase<T>> cases, Take take) {
  for (const ValueCase<T>& c : cases) {
    // Attaching the text with "=" makes texts such as "-1" or "--1" the option's value rather than
    // a new option.
    const std::string word = fmt::format("--{}={}", option, c.text);
    const std::array<std::string_view, 1> words{word};
    SCOPED_TRACE(describe(words));
    // Always a single word, so a rejection comes from the conversion alone and never from a
    // missing or repeated option.
    const auto matches = read_matches(kTyped, words);
    if (c.expected) {
      // On failure, the streamed report shows why the text was refused.
      ASSERT_TRUE(matches.has_value()) << matches.error().text;
      EXPECT_EQ(take(*matches), *c.expected);
      continue;
    }
    // A rejection must be a usage error with exit status 2.
    ASSERT_FALSE(matches.has_value());
    EXPECT_EQ(matches.error().status, 2);
    // value_name is looked up by long name: "count" finds COUNT, giving "error: invalid value 'x'
    // for '--count <COUNT>': invalid digit found in string".
    EXPECT_EQ(first_line(matches.error().text),
              fmt::format("error: invalid value '{}' for '--{} <{}>': {}", c.text, option,
                          std::ranges::find(kTypedArgs, option, &ArgDeclaration::long_name)->value_name,
                          c.expected.error()));
  }
}

// These four reasons are shared by U32, Size and PhaseId.
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";
constexpr std::string_view kEmpty = "cannot parse integer from empty string";

// The digits are read left to right, and the first problem met decides. "4294967300" overflows on
// its last digit, "4294967296x" overflows before the x is reached, and "x4294967296" fails on its
// first character. A lone "+" counts as an invalid digit, not as an empty string.
TEST(ArgParserValues, U32TakesAnOptionalPlusAndDigitsUpToTheLargestU32) {
  const ValueCase<std::uint32_t> cases[] = {
      {"0", 0},
      {"+7", 7},
      {"007", 7},
      {"4294967295", kU32Max},
      {"+0004294967295", kU32Max},
      // Above the range, on the last digit or long before it; the first problem met wins.
      {"4294967296", std::unexpected(kTooLarge)},
      {"4294967300", std::unexpected(kTooLarge)},
      {"42949672950", std::unexpected(kTooLarge)},
      {"18446744073709551616", std::unexpected(kTooLarge)},
      {"4294967296x", std::unexpected(kTooLarge)},
      {"x4294967296", std::unexpected(kInvalidDigit)},
      // Only digits after the sign.
      {"", std::unexpected(kEmpty)},
      {"+", std::unexpected(kInvalidDigit)},
      {"++1", std::unexpected(kInvalidDigit)},
      {"-0", std::unexpected(kInvalidDigit)},
      {"-1", std::unexpected(kInvalidDigit)},
      {" 1", std::unexpected(kInvalidDigit)},
      {"1 ", std::unexpected(kInvalidDigit)},
      {"1.0", std::unexpected(kInvalidDigit)},
      {"1e3", std::unexpected(kInvalidDigit)},
      {"0x10", std::unexpected(kInvalidDigit)},
  };
  // The u32 result is dereferenced, so it holds a value on every accepted case.
  check_values<std::uint32_t>("count", cases, [](const Matches& m) { return *m.u32("count"); });
}

// Leading zeros do not push a value into overflow: "00018446744073709551615" has 23 characters but
// equals kSizeMax. "99999999999999999999x" overflows before its x, while "9x99…" hits the x first.
TEST(ArgParserValues, SizeCountsLeadingZerosAndStopsAtTheFirstProblem) {
  const ValueCase<std::uint64_t> cases[] = {
      {"+0", 0},
      {"007", 7},
      {"00018446744073709551615", kSizeMax},
      {"18446744073709551620", std::unexpected(kTooLarge)},
      {"99999999999999999999x", std::unexpected(kTooLarge)},
      {"9x9999999999999999999999", std::unexpected(kInvalidDigit)},
      {"1_000", std::unexpected(kInvalidDigit)},
      {"3 ", std::unexpected(kInvalidDigit)},
  };
  // The size is widened to compare with the uint64_t expectations.
  check_values<std::uint64_t>("size", cases, [](const Matches& m) { return std::uint64_t{*m.size("size")}; });
}

// Read as an i64 before the range check. That is why "-00" is 0, and why "-4294967296", which fits
// in an i64, gets the range message. Texts past the i64 range get the i64 reasons instead, too
// large or too small. "--1" fails because only one sign is allowed.
TEST(ArgParserValues, PhaseIdIsAnI64FirstAndThenInTheU32Range) {
  const ValueCase<std::uint32_t> cases[] = {
      {"-00", 0},
      {"+0004294967295", kU32Max},
      {"-4294967296", std::unexpected("-4294967296 is not in 0..=4294967295")},
      {"99999999999999999999", std::unexpected(kTooLarge)},
      {"-99999999999999999999", std::unexpected(kTooSmall)},
      {"-1x", std::unexpected(kInvalidDigit)},
      {"1 ", std::unexpected(kInvalidDigit)},
      {"--1", std::unexpected(kInvalidDigit)},
  };
  // One attached word gives exactly one phase ID, so front() is that value.
  check_values<std::uint32_t>("phase", cases, [](const Matches& m) { return m.phase_ids("phase").front(); });
}

// The match is exact and case-sensitive. Every miss, including the empty text and a comma-joined
// pair, gets the same message, which lists the choices in declaration order.
TEST(ArgParserValues, ChoiceIsOneOfTheDeclaredTextsExactly) {
  constexpr std::string_view kPossible = "possible values are red, green, blue";
  const ValueCase<std::string> cases[] = {
      {"red", "red"},
      {"blue", "blue"},
      {"Red", std::unexpected(kPossible)},
      {"re", std::unexpected(kPossible)},
      {"redd", std::unexpected(kPossible)},
      {"red ", std::unexpected(kPossible)},
      {"red,green", std::unexpected(kPossible)},
      {"", std::unexpected(kPossible)},
  };
  // text() is dereferenced, so an accepted choice is always present.
  check_values<std::string>("colour", cases, [](const Matches& m) { return *m.text("colour"); });
}

// A ratio has digits, optionally followed by one point with digits on both sides. It has no sign,
// no exponent and no inf or nan, and it must come out above zero after conversion.
TEST(ArgParserValues, RatioIsADecimalAboveZero) {
  constexpr std::string_view kNotDecimal = "expected a decimal number such as 1.25";
  // 401 digits, past the largest double (about 1.8e308), so it is reported as "too large" rather
  // than as malformed.
  const std::string huge = "1" + std::string(400, '0');
  const std::string tiny = "0." + std::string(400, '0') + "1";  // below the smallest double: zero
  const ValueCase<double> cases[] = {
      {"1.25", 1.25},
      {"2", 2.0},
      {"007.50", 7.5},
      {"0.001", 0.001},
      {"0", std::unexpected("must be greater than 0")},
      {"0.000", std::unexpected("must be greater than 0")},
      {tiny, std::unexpected("must be greater than 0")},
      {huge, std::unexpected("too large")},
      {"", std::unexpected(kNotDecimal)},
      {"+1", std::unexpected(kNotDecimal)},
      {"-1", std::unexpected(kNotDecimal)},
      {".5", std::unexpected(kNotDecimal)},
      {"1.", std::unexpected(kNotDecimal)},
      {"1.2.3", std::unexpected(kNotDecimal)},
      {"1e3", std::unexpected(kNotDecimal)},
      {"inf", std::unexpected(kNotDecimal)},
      {"nan", std::unexpected(kNotDecimal)},
  };
  // optional_ratio holds a value on every accepted case.
  check_values<double>("ratio", cases, [](const Matches& m) { return *m.optional_ratio("ratio"); });
}

// A duration is written as a ratio is, and read as seconds.
TEST(ArgParserValues, SecondsAreADecimalAboveZero) {
  // The same malformed-text reason as for Ratio. A unit suffix such as "1s" is refused like any
  // other stray character.
  constexpr std::string_view kNotDecimal = "expected a decimal number such as 1.25";
  const ValueCase<double> cases[] = {
      {"2.5", 2.5},
      {"10", 10.0},
      {"0.001", 0.001},
      {"0", std::unexpected("must be greater than 0")},
      {"-1", std::unexpected(kNotDecimal)},
      {"1e3", std::unexpected(kNotDecimal)},
      {"1s", std::unexpected(kNotDecimal)},
      {"", std::unexpected(kNotDecimal)},
  };
  // count() of the returned duration is the number of seconds as written, e.g. 2.5 for "2.5".
  check_values<double>("wait", cases, [](const Matches& m) { return m.optional_seconds("wait")->count(); });
}

// The text is given as a separate word here, not attached, and both views are kept: the text as
// written and the converted number.
TEST(ArgParserValues, RatioKeepsItsTextAsWritten) {
  const auto matches = read_matches(kTyped, Words{"--ratio", "007.50"});
  ASSERT_TRUE(matches.has_value()) << matches.error().text;
  EXPECT_EQ(matches->optional_text("ratio"), "007.50");
  EXPECT_EQ(matches->optional_ratio("ratio"), 7.5);
}

// With no words at all, only count, which has a default, holds a value.
TEST(ArgParserValues, AbsentValuesFallBackToTheirDefaultsOrToNothing) {
  const auto matches = read_matches(kTyped, Words{});
  ASSERT_TRUE(matches.has_value()) << matches.error().text;
  // The default text goes through the same U32 conversion as a written value.
  EXPECT_EQ(matches->u32("count"), 7U);  // the default, converted like a written value
  EXPECT_EQ(matches->optional_size("size"), std::nullopt);
  EXPECT_EQ(matches->optional_text("colour"), std::nullopt);
  EXPECT_EQ(matches->optional_ratio("ratio"), std::nullopt);
  EXPECT_EQ(matches->optional_seconds("wait"), std::nullopt);
  EXPECT_TRUE(matches->phase_ids("phase").empty());
  // size() treats an absent value as an error, even though size is not declared required, while
  // optional_size gives nullopt.
  const auto size = matches->size("size");
  ASSERT_FALSE(size.has_value());
  EXPECT_EQ(first_line(size.error().text), "error: the following required argument was not provided: size");
}

// ---------------------------------------------------------------------------
// Required options, and "--"

constexpr std::array kRequiredArgs{
    ArgDeclaration{.id = "name",
            .long_name = "name",
            .value_name = "NAME",
            .help = "A name",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Path,
            .required = true},
    ArgDeclaration{.id = "level",
            .long_name = "level",
            .short_name = 'l',
            .value_name = "LEVEL",
            .help = "A level",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::U32,
            .required = true},
    ArgDeclaration{.id = "quiet", .long_name = "quiet", .help = "Say less", .kind = ArgKind::Flag},
    ArgDeclaration{.id = "file",
            .value_name = "FILE",
            .help = "A file",
            .kind = ArgKind::Positional,
            .value_type = ValueType::Path},
    kHelpArg,
    kVersionArg,
};

// Has no after_help, so error reports end at the "For more information" hint.
constexpr CommandDeclaration kRequired{
    .name = "req", .version = "2.0", .about = "Required options", .args = kRequiredArgs};

// Every error report from kRequired ends with this tail: a blank line, the usage line, and the
// hint. The usage line lists the required options in declaration order and then the positional
// FILE. check_required appends the tail to each expected report.
constexpr std::string_view kRequiredUsageTail =
    "\nUsage: req [OPTIONS] --name <NAME> --level <LEVEL> <FILE>\n\nFor more information, try '--help'.\n";

// The three required values of an accepted line; the defaulted == lets one EXPECT_EQ compare them
// all.
struct Given {
  std::string name;
  std::uint32_t level = 0;
  std::string file;
  bool operator==(const Given&) const = default;
};

struct RequiredCase {
  Words words;
  // The report is given only up to the usage tail, which check_required adds.
  std::expected<Given, std::string_view> expected;  // the values, or the report up to the usage line
};

// Accepted cases compare all three values. Rejected ones must have status 2, and their whole
// report is compared, so the layout of the missing-argument list is pinned too.
void check_required(std::span<const RequiredCase> cases) {
  for (const RequiredCase& c : cases) {
    SCOPED_TRACE(describe(c.words));
    const auto matches = read_matches(kRequired, c.words);
    if (c.expected) {
      ASSERT_TRUE(matches.has_value()) << matches.error().text;
      // All three accessors are dereferenced, so every accepted case must supply name, level and
      // file.
      EXPECT_EQ((Given{*matches->text("name"), *matches->u32("level"), *matches->text("file")}), *c.expected);
      continue;
    }
    ASSERT_FALSE(matches.has_value());
    EXPECT_EQ(matches.error().status, 2);
    // The whole text is compared, not just its first line.
    EXPECT_EQ(matches.error().text, std::string(c.expected.error()) + std::string(kRequiredUsageTail));
  }
}

// The missing-option check runs only after every word has been read, so an invalid value or a
// repeated option is reported instead. The accepted cases also show a short option with its value
// attached ("-l7") and an empty attached value ("--name=").
TEST(ArgParserRequired, RequiredOptionsAreMissedOnlyAfterTheWholeLine) {
  const RequiredCase cases[] = {
      {{"--name", "n", "-l", "3", "f"}, Given{"n", 3, "f"}},
      {{"f", "-l7", "--name="}, Given{"", 7, "f"}},
      {{},
       std::unexpected("error: the following required arguments were not provided:\n"
                       "  --name <NAME>\n  --level <LEVEL>\n  <FILE>\n")},
      {{"f", "--quiet"},
       std::unexpected("error: the following required arguments were not provided:\n"
                       "  --name <NAME>\n  --level <LEVEL>\n")},
      {{"--level=0", "f"},
       std::unexpected("error: the following required arguments were not provided:\n  --name <NAME>\n")},
      // Any other problem is met first.
      {{"-l", "x"}, std::unexpected("error: invalid value 'x' for '--level <LEVEL>': invalid digit found in string\n")},
      {{"--quiet", "--quiet"}, std::unexpected("error: the argument '--quiet' cannot be used multiple times\n")},
      {{"--name", "n", "--name", "m"},
       std::unexpected("error: the argument '--name <NAME>' cannot be used multiple times\n")},
  };
  // Each case is checked independently by check_required.
  check_required(cases);
}

// After "--", every word is positional, even "-h" and "--name". A second "--" is then just one
// more positional. FILE is the only positional, so the first extra word is the one reported.
// "--name=--" attaches "--" as the value, but a separate "--" after "--name" leaves it with no
// value.
TEST(ArgParserRequired, DoubleDashEndsTheOptions) {
  const RequiredCase cases[] = {
      {{"--name", "n", "-l", "1", "--", "-h"}, Given{"n", 1, "-h"}},
      {{"--name", "n", "-l", "1", "--", "--name"}, Given{"n", 1, "--name"}},
      {{"--name=--", "-l", "1", "f"}, Given{"--", 1, "f"}},
      {{"--", "--name", "n", "-l", "1"}, std::unexpected("error: unexpected argument 'n' found\n")},
      {{"--name", "n", "--", "-l", "1", "f"}, std::unexpected("error: unexpected argument '1' found\n")},
      {{"--name", "n", "-l", "1", "--", "f", "--"}, std::unexpected("error: unexpected argument '--' found\n")},
      {{"--name", "--", "-l", "1", "f"},
       std::unexpected("error: a value is required for '--name <NAME>' but none was supplied\n")},
  };
  // The same helper checks values and full reports.
  check_required(cases);
}

// Help and version end the read with status 0 and output on stdout, even though the required
// options are missing. The help page starts with the about text, and the version line is the name
// and version.
TEST(ArgParserRequired, HelpAndVersionActWithoutTheRequiredOptions) {
  const struct {
    Words words;
    std::string_view first_line;
  } cases[] = {
      {{"-h"}, "Required options"},
      {{"f", "--help"}, "Required options"},
      {{"--name", "n", "-V"}, "req 2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.words));
    const auto matches = read_matches(kRequired, c.words);
    // Help and version come back as the error side, distinguished by status 0 and to_stderr false.
    ASSERT_FALSE(matches.has_value());
    EXPECT_EQ(matches.error().status, 0);
    EXPECT_FALSE(matches.error().to_stderr);
    EXPECT_EQ(first_line(matches.error().text), c.first_line);
  }
}

// An option that another may stand in for, and one that excludes it.
constexpr std::array kEitherArgs{
    ArgDeclaration{.id = "output",
            .long_name = "output",
            .short_name = 'o',
            .value_name = "OUTPUT",
            .help = "Where to write",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Path,
            .required = true,
            .required_unless = "print",
            .conflicts_with = "print"},
    ArgDeclaration{.id = "print", .long_name = "print", .help = "Print instead", .kind = ArgKind::Flag},
    ArgDeclaration{.id = "style",
            .long_name = "style",
            .value_name = "STYLE",
            .help = "How to write",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Path,
            .conflicts_with = "print"},
    ArgDeclaration{.id = "file",
            .value_name = "FILE",
            .help = "A file",
            .kind = ArgKind::Positional,
            .value_type = ValueType::Path},
    kHelpArg,
};

constexpr CommandDeclaration kEither{.name = "either", .version = "1.0", .about = "Either", .args = kEitherArgs};

// print lifts output's requirement, but print also conflicts with output and style. A conflict is
// reported with --print named first, whichever order the words came in.
TEST(ArgParserRequired, AStandInLiftsTheRequirementAndExcludesTheOption) {
  constexpr std::string_view kTail =
      "\nUsage: either [OPTIONS] <--output <OUTPUT>|--print> <FILE>\n\nFor more information, try '--help'.\n";
  const struct {
    Words words;
    std::string_view error;  // empty: accepted
  } cases[] = {
      {{"-o", "x", "f"}, ""},
      {{"--print", "f"}, ""},
      {{"--style", "s", "-o", "x", "f"}, ""},
      {{"f"}, "error: the following required arguments were not provided:\n  <--output <OUTPUT>|--print>\n"},
      {{"--print", "-o", "x", "f"}, "error: the argument '--print' cannot be used with '--output <OUTPUT>'\n"},
      {{"-o", "x", "--print", "f"}, "error: the argument '--print' cannot be used with '--output <OUTPUT>'\n"},
      {{"--print", "--style", "s", "f"}, "error: the argument '--print' cannot be used with '--style <STYLE>'\n"},
      // A conflict is reported before what is missing.
      {{"--print", "--style", "s"}, "error: the argument '--print' cannot be used with '--style <STYLE>'\n"},
  };
  // Every rejection must be a status-2 usage error whose report ends with kTail.
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.words));
    const auto matches = read_matches(kEither, c.words);
    if (c.error.empty()) {
      ASSERT_TRUE(matches.has_value()) << matches.error().text;
      continue;
    }
    ASSERT_FALSE(matches.has_value());
    EXPECT_EQ(matches.error().status, 2);
    EXPECT_EQ(matches.error().text, std::string(c.error) + std::string(kTail));
  }
}

// The same stand-in without the exclusion: either or both may be given.
constexpr std::array kEitherOrBothArgs{
    ArgDeclaration{.id = "output",
            .long_name = "output",
            .short_name = 'o',
            .value_name = "OUTPUT",
            .help = "Where to write",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Path,
            .required = true,
            .required_unless = "print"},
    ArgDeclaration{.id = "print", .long_name = "print", .help = "Print", .kind = ArgKind::Flag},
    ArgDeclaration{.id = "file",
            .value_name = "FILE",
            .help = "A file",
            .kind = ArgKind::Positional,
            .value_type = ValueType::Path},
    kHelpArg,
};

// The same arguments as kEither, minus style and both conflicts.
constexpr CommandDeclaration kEitherOrBoth{
    .name = "both", .version = "1.0", .about = "Either or both", .args = kEitherOrBothArgs};

// Without conflicts_with, giving both output and print is accepted, and each keeps its own value.
// Only giving neither fails, with the same grouped missing message as kEither.
TEST(ArgParserRequired, AStandInWithoutAConflictMayComeWithTheOption) {
  const struct {
    Words words;
    bool accepted;
  } cases[] = {
      {{"-o", "x", "f"}, true},
      {{"--print", "f"}, true},
      {{"--print", "-o", "x", "f"}, true},
      {{"-o", "x", "--print", "f"}, true},
      {{"f"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.words));
    const auto matches = read_matches(kEitherOrBoth, c.words);
    // A wrong acceptance stops the case before the report or the values are read.
    ASSERT_EQ(matches.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(matches.error().text,
                "error: the following required arguments were not provided:\n  <--output <OUTPUT>|--print>\n"
                "\nUsage: both [OPTIONS] <--output <OUTPUT>|--print> <FILE>\n\nFor more information, try '--help'.\n");
      continue;
    }
    // The flag is set exactly when "--print" is among the words.
    EXPECT_EQ(matches->flag("print"), std::ranges::find(c.words, "--print") != c.words.end());
    // output holds a value exactly when "-o" was given, with or without print.
    EXPECT_EQ(matches->optional_text("output").has_value(), std::ranges::find(c.words, "-o") != c.words.end());
  }
}

// ---------------------------------------------------------------------------
// The help page

TEST(ArgParserHelp, ShowsDefaultsChoicesAndTheClosingText) {
  // Asking for help returns the page on the error side.
  const auto matches = read_matches(kTyped, Words{"--help"});
  ASSERT_FALSE(matches.has_value());
  // Every help column starts two spaces after the widest option text, "--colour <COLOUR>".
  // Defaults and choices are appended to the help text in brackets. With no positional there is no
  // "Arguments:" section.
  EXPECT_EQ(matches.error().text,
            "Typed values of every kind\n"
            "\n"
            "Usage: typed [OPTIONS]\n"
            "\n"
            "Options:\n"
            "      --size <SIZE>      A machine-size count\n"
            "      --count <COUNT>    A 32-bit count [default: 7]\n"
            "      --phase <PHASE>    Phase IDs\n"
            "      --colour <COLOUR>  A colour [possible values: red, green, blue]\n"
            "      --ratio <RATIO>    A ratio\n"
            "      --wait <WAIT>      A time in seconds\n"
            "  -h, --help             Print help\n"
            "  -V, --version          Print version\n"
            "\n"
            "Every value is checked when it is read.\n"
            "The first problem wins.\n");
}

// A command's other forms follow its usage line, on the help page and
// under every command-line error alike.
constexpr std::array<std::string_view, 2> kOtherForms{"--again <FILE> <FILE>", "--list"};
// Reuses kEitherOrBothArgs, so the positional FILE makes the help page open an "Arguments:"
// section.
constexpr CommandDeclaration kForms{.name = "forms",
                                    .version = "1.0",
                                    .about = "Several forms",
                                    .args = kEitherOrBothArgs,
                                    .other_usages = kOtherForms};

TEST(ArgParserHelp, ShowsTheCommandsOtherForms) {
  // Each other form is prefixed with the command name and indented seven spaces, to line up under
  // the first form after "Usage: ".
  constexpr std::string_view kUsage =
      "Usage: forms [OPTIONS] <--output <OUTPUT>|--print> <FILE>\n"
      "       forms --again <FILE> <FILE>\n"
      "       forms --list\n";
  const auto help = read_matches(kForms, Words{"--help"});
  ASSERT_FALSE(help.has_value());
  // The usage block sits between the about text and "Arguments:", with a blank line on each side.
  EXPECT_TRUE(help.error().text.starts_with(fmt::format("Several forms\n\n{}\nArguments:\n", kUsage)))
      << help.error().text;
  // An unknown option's report repeats the whole usage block, other forms included, before the
  // hint.
  const auto error = read_matches(kForms, Words{"--bogus"});
  ASSERT_FALSE(error.has_value());
  EXPECT_NE(error.error().text.find(fmt::format("\n\n{}\nFor more information", kUsage)), std::string::npos)
      << error.error().text;
}

}  // namespace
}  // namespace oxu::toolkit
