/*
 * Checks a command's words against its declared arguments and returns either the values found or a
 * CliExit to end with: help or version on standard output with status 0, or a usage report on
 * standard error with status 2. read_matches reads the words left to right, sending each to the
 * positional, long-option or short-cluster reader. Each reader finds the declaration and hands it
 * to read_occurrence and store_value. These write into an ArgMatch kept at the same index as that
 * declaration. Once every word is read, conflicts, missing required arguments and defaults are
 * handled in that order. Matches then returns the stored values by declaration id.
 */
#include "oxu/toolkit/arg_parser.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "oxu/toolkit/number_text.hpp"
#include "oxu/exchange/assertion.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::toolkit {
namespace {

// The status of every usage error. Help and version exit with 0 instead.
constexpr int kUsageErrorStatus = 2;

// Only these two kinds read a value from the command line. Help, Version and Flag never do, and
// positionals are read by read_positional.
bool takes_value(ArgKind kind) { return kind == ArgKind::SingleValue || kind == ArgKind::RepeatedValue; }

// A word that is an option (or "--") rather than a value. A lone "-" is an
// ordinary value.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// A linear search by id. An id that no declaration has is a mistake in the declarations, not in
// the user's words, so it stops with an assertion. This also holds for the ids named in
// conflicts_with and required_unless.
std::size_t declaration_index(const CommandDeclaration& command, std::string_view id) {
  for (std::size_t i = 0; i < command.args.size(); ++i) {
    if (command.args[i].id == id) return i;
  }
  internal_assertion_failed(fmt::format("undeclared argument {}", id));
}

// Every usage report ends by pointing at the help flag. A command declared without one therefore
// asserts on its first usage error, not just when help is asked for.
const ArgDeclaration& help_declaration(const CommandDeclaration& command) {
  const auto it = std::ranges::find(command.args, ArgKind::Help, &ArgDeclaration::kind);
  if (it == command.args.end()) internal_assertion_failed("no help flag declared");
  return *it;
}

// The argument as messages show it: "--warmup <WARMUP>", "--help", "<SNAPSHOT>".
std::string display_name(const ArgDeclaration& arg) {
  if (arg.kind == ArgKind::Positional) return fmt::format("<{}>", arg.value_name);
  if (takes_value(arg.kind)) return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
  return fmt::format("--{}", arg.long_name);
}

// ---------------------------------------------------------------------------
// Values

constexpr std::string_view kInvalidDigit = "invalid digit found in string";
// These texts become the reason in "invalid value '{value}' for '{argument}': {reason}".
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";
constexpr std::string_view kEmpty = "cannot parse integer from empty string";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t digit_value(char c) { return static_cast<std::uint64_t>(c - '0'); }

// Decimal digits accumulated left to right into a magnitude of at most
// `limit`; the first problem met wins.
std::expected<std::uint64_t, std::string> parse_magnitude(std::string_view digits, std::uint64_t limit,
                                                          std::string_view overflow) {
  // Reached after a sign has been stripped, so "+" or "-" alone is reported as an invalid digit,
  // not as an empty string.
  if (digits.empty()) return std::unexpected(std::string(kInvalidDigit));  // a lone sign
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::unexpected(std::string(kInvalidDigit));
    const std::uint64_t digit = digit_value(c);
    // Tests value * 10 + digit <= limit without overflowing. With limit 4294967295 and value
    // 429496729, digit 5 gives (4294967290) / 10 = 429496729, which passes. Digit 6 gives
    // 429496728, which fails. The first bad character or first overflow met ends the loop.
    if (value > (limit - digit) / 10) return std::unexpected(std::string(overflow));
    value = value * 10 + digit;
  }
  return value;
}

// An optional single '+' followed by decimal digits, at most `limit`: the
// form of Size and U32 values.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t limit) {
  // Only one leading '+' is removed. "-5" and "++5" fail on their first character as an invalid
  // digit.
  if (text.empty()) return std::unexpected(std::string(kEmpty));
  if (text.front() == '+') text.remove_prefix(1);
  return parse_magnitude(text, limit, kTooLarge);
}

// An optional '+' or '-' followed by decimal digits, fitting an i64.
std::expected<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmpty));
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  // 2^63 - 1. A negative value may go one further, to 2^63, which reaches the i64 minimum.
  constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::int64_t>::max();
  if (!negative) {
    OXU_TRY_ASSIGN(const std::uint64_t magnitude, parse_magnitude(text, kMaxMagnitude, kTooLarge));
    return static_cast<std::int64_t>(magnitude);
  }
  // For "-9223372036854775808" the magnitude is 2^63. Wrapping 0 - 2^63 in u64 and converting
  // gives the i64 minimum. A larger magnitude is reported as too small.
  OXU_TRY_ASSIGN(const std::uint64_t magnitude, parse_magnitude(text, kMaxMagnitude + 1, kTooSmall));
  // Modular conversion: exact for every magnitude up to 2^63, the i64 minimum included.
  return static_cast<std::int64_t>(0 - magnitude);
}

// A phase ID: any i64 first, then the u32 range.
std::expected<std::uint64_t, std::string> parse_phase_id_value(std::string_view text) {
  // Reading as an i64 first means "-1" gets the range message "-1 is not in 0..=4294967295"
  // instead of "invalid digit".
  OXU_TRY_ASSIGN(const std::int64_t value, parse_i64(text));
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (value < 0 || value > kMax) return std::unexpected(fmt::format("{} is not in 0..={}", value, kMax));
  return static_cast<std::uint64_t>(value);
}

// ---------------------------------------------------------------------------
// Reports

enum class ErrorKind {
  UnknownArgument,  // an undeclared option, or a positional beyond the declared ones
  MissingValue,     // an option with a value at the end, or before another option
  InvalidValue,     // a value its conversion rejects
  MultipleUses,     // a second occurrence of a single-valued option or flag
  EqualsRequired,   // a separate value for an option that takes --name=VALUE only (none is declared)
  UnexpectedValue,  // --flag=VALUE
  MissingRequired,  // positionals never given
  NotProvided,      // an argument without a value when it is taken out of the matches
  Conflict,         // two options of which only one may be given
};

// One usage error's details. message fills its text from these, and usage_exit adds the tip and
// the usage line.
struct UsageError {
  ErrorKind kind = ErrorKind::UnknownArgument;
  std::string argument{};  // the argument as shown; for MissingRequired one "\n  <NAME>" per argument
  std::string value{};
  std::string reason{};
  bool tip = false;  // suggest "--" to pass an option-looking word as a value
};

// Each kind has its own sentence. Only InvalidValue uses reason; UnexpectedValue and Conflict use
// value.
std::string message(const UsageError& error) {
  switch (error.kind) {
    case ErrorKind::UnknownArgument:
      return fmt::format("unexpected argument '{}' found", error.argument);
    case ErrorKind::MissingValue:
      return fmt::format("a value is required for '{}' but none was supplied", error.argument);
    case ErrorKind::InvalidValue:
      return fmt::format("invalid value '{}' for '{}': {}", error.value, error.argument, error.reason);
    case ErrorKind::MultipleUses:
      return fmt::format("the argument '{}' cannot be used multiple times", error.argument);
    case ErrorKind::EqualsRequired:
      return fmt::format("equal sign is needed when assigning values to '{}'", error.argument);
    case ErrorKind::UnexpectedValue:
      return fmt::format("unexpected value '{}' for '{}' found; no more were expected", error.value, error.argument);
    case ErrorKind::MissingRequired:
      return fmt::format("the following required arguments were not provided:{}", error.argument);
    case ErrorKind::NotProvided:
      return fmt::format("the following required argument was not provided: {}", error.argument);
    case ErrorKind::Conflict:
      return fmt::format("the argument '{}' cannot be used with '{}'", error.argument, error.value);
  }
  // Reached only for a value outside the enumerators.
  internal_assertion_failed("unknown usage error kind");
}

// A required option as the usage line and the missing-argument report show
// it: with the option that may stand in for it, both in angle brackets.
std::string required_name(const CommandDeclaration& command, const ArgDeclaration& arg) {
  // For example, "<--a <A>|--b <B>>" when this option may be left out as long as the other is
  // given.
  if (arg.required_unless.empty()) return display_name(arg);
  return fmt::format("<{}|{}>", display_name(arg),
                     display_name(command.args[declaration_index(command, arg.required_unless)]));
}

// Required options are shown in the usage line, the optional ones stand
// behind [OPTIONS]; the command's other forms follow, one a line.
std::string usage_line(const CommandDeclaration& command) {
  // Builds "Usage: NAME", then [OPTIONS], then the required options and the positionals, each
  // group in declaration order.
  std::string line = fmt::format("Usage: {}", command.name);
  // Any optional non-positional counts, the help flag included, so [OPTIONS] appears whenever help
  // is not declared required.
  if (std::ranges::any_of(command.args,
                          [](const ArgDeclaration& arg) { return arg.kind != ArgKind::Positional && !arg.required; })) {
    line += " [OPTIONS]";
  }
  for (const ArgDeclaration& arg : command.args) {
    if (arg.kind != ArgKind::Positional && arg.required) line += fmt::format(" {}", required_name(command, arg));
  }
  for (const ArgDeclaration& arg : command.args) {
    // Every positional is listed, since read_matches treats each one as required.
    if (arg.kind == ArgKind::Positional) line += fmt::format(" <{}>", arg.value_name);
  }
  // The seven spaces line each other form up under the first one, just after "Usage: ".
  for (const std::string_view other : command.other_usages) line += fmt::format("\n       {} {}", command.name, other);
  return line;
}

// The report is "error: ...", then the tip if any, then a blank line, the usage line, and a
// pointer to the help flag.
CliExit usage_exit(const CommandDeclaration& command, const UsageError& error) {
  std::string text = fmt::format("error: {}\n", message(error));
  // The tip is set only for unknown options, where argument is the word as typed, such as "--x".
  if (error.tip) text += fmt::format("\n  tip: to pass '{0}' as a value, use '-- {0}'\n", error.argument);
  text += fmt::format("\n{}\n\nFor more information, try '--{}'.\n", usage_line(command),
                      help_declaration(command).long_name);
  return CliExit{.status = kUsageErrorStatus, .text = std::move(text), .to_stderr = true};
}

std::unexpected<CliExit> fail(const CommandDeclaration& command, UsageError error) {
  return std::unexpected(usage_exit(command, error));
}

struct HelpEntry {
  std::string left;
  std::string right;
};

// Each left column is padded to two characters past the longest one. With lefts of 10 and 14
// characters, both are padded to 16, so the right columns line up. An empty section prints
// nothing, title included.
void append_section(std::string& out, std::string_view title, const std::vector<HelpEntry>& entries) {
  if (entries.empty()) return;
  std::size_t width = 0;
  for (const HelpEntry& entry : entries) width = std::max(width, entry.left.size());
  out += fmt::format("\n{}:\n", title);
  for (const HelpEntry& entry : entries) {
    out += fmt::format("{:<{}}{}\n", entry.left, width + 2, entry.right);
  }
}

// The help text is about, usage line, Arguments, Options, then after_help. Each entry's help is
// followed by its default and its allowed choices when declared.
std::string help_text(const CommandDeclaration& command) {
  std::vector<HelpEntry> positionals;
  std::vector<HelpEntry> options;
  for (const ArgDeclaration& arg : command.args) {
    std::string right(arg.help);
    if (arg.default_value) right += fmt::format(" [default: {}]", *arg.default_value);
    if (!arg.choices.empty()) right += fmt::format(" [possible values: {}]", fmt::join(arg.choices, ", "));
    if (arg.kind == ArgKind::Positional) {
      positionals.push_back({fmt::format("  <{}>", arg.value_name), std::move(right)});
      continue;
    }
    // Four spaces stand in for "-x, ", so long names line up whether or not a short form exists.
    const std::string short_form = arg.short_name != '\0' ? fmt::format("-{}, ", arg.short_name) : "    ";
    options.push_back({fmt::format("  {}{}", short_form, display_name(arg)), std::move(right)});
  }
  std::string out = fmt::format("{}\n\n{}\n", command.about, usage_line(command));
  append_section(out, "Arguments", positionals);
  append_section(out, "Options", options);
  if (!command.after_help.empty()) out += fmt::format("\n{}\n", command.after_help);
  return out;
}

// ---------------------------------------------------------------------------
// Parsing

struct Parser {
  // Parser holds the parse state shared by the readers.
  const CommandDeclaration& command;
  std::span<const std::string_view> words{};
  // Option readers move this forward when they take the following word as a value.
  std::size_t next = 0;  // index of the next unread word
  // One entry per declaration, at the same index as command.args.
  std::vector<ArgMatch> matches{};
};

// Digits with an optional fraction ("1.25", "2"), above 0.
std::expected<double, std::string> parse_ratio(std::string_view text) {
  // Only TooLarge gets its own reason. Every other rejection from parse_decimal gets the generic
  // example text.
  const auto value = parse_decimal(text);
  if (!value && value.error() == NumberError::TooLarge) return std::unexpected(std::string("too large"));
  if (!value) return std::unexpected(std::string("expected a decimal number such as 1.25"));
  if (*value <= 0) return std::unexpected(std::string("must be greater than 0"));
  return *value;
}

std::expected<std::string, std::string> parse_choice(const ArgDeclaration& arg, std::string_view text) {
  // An exact, case-sensitive match against the declared choices.
  if (std::ranges::find(arg.choices, text) == arg.choices.end()) {
    return std::unexpected(fmt::format("possible values are {}", fmt::join(arg.choices, ", ")));
  }
  return std::string(text);
}

// Stores one value in the form its type needs. Path text is kept unchecked, Choice as text, Ratio
// as both text and number, Seconds only as a duration, and the integer types in numbers. Defaults
// also pass through here, so a default that fails to convert produces a usage error on any run
// that leaves the option out.
std::expected<void, CliExit> store_value(const CommandDeclaration& command, const ArgDeclaration& arg, ArgMatch& match,
                                         std::string_view text) {
  std::expected<std::uint64_t, std::string> number;
  switch (arg.value_type) {
    case ValueType::Path:
      match.texts.emplace_back(text);
      return {};
    case ValueType::Choice: {
      auto choice = parse_choice(arg, text);
      if (!choice) {
        return fail(command, {.kind = ErrorKind::InvalidValue,
                              .argument = display_name(arg),
                              .value = std::string(text),
                              .reason = std::move(choice).error()});
      }
      match.texts.push_back(std::move(*choice));
      return {};
    }
    case ValueType::Ratio: {
      const auto ratio = parse_ratio(text);
      if (!ratio) {
        return fail(command, {.kind = ErrorKind::InvalidValue,
                              .argument = display_name(arg),
                              .value = std::string(text),
                              .reason = ratio.error()});
      }
      match.texts.emplace_back(text);
      match.ratios.push_back(*ratio);
      return {};
    }
    case ValueType::Seconds: {
      // Seconds follow the same rule as ratios: a decimal above 0.
      const auto seconds = parse_ratio(text);
      if (!seconds) {
        return fail(command, {.kind = ErrorKind::InvalidValue,
                              .argument = display_name(arg),
                              .value = std::string(text),
                              .reason = seconds.error()});
      }
      match.durations.emplace_back(*seconds);
      return {};
    }
    case ValueType::Size:
      // Size and U32 share the unsigned form and differ only in their limit. PhaseId goes through
      // the i64 reading to get its range message.
      number = parse_unsigned(text, std::numeric_limits<std::size_t>::max());
      break;
    case ValueType::U32:
      number = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
      break;
    case ValueType::PhaseId:
      number = parse_phase_id_value(text);
      break;
    case ValueType::None:
      internal_assertion_failed("value stored for an argument that takes none");
  }
  if (!number) {
    return fail(command, {.kind = ErrorKind::InvalidValue,
                          .argument = display_name(arg),
                          .value = std::string(text),
                          .reason = std::move(number).error()});
  }
  match.numbers.push_back(*number);
  return {};
}

// One occurrence of an option. `attached` is a value written in the same word
// ("--name=VALUE"); without it, an option that takes a value takes the next
// word unless that word looks like an option.
std::expected<void, CliExit> read_occurrence(Parser& parser, std::size_t index,
                                             std::optional<std::string_view> attached) {
  // repeated reflects the occurrences before this one.
  const CommandDeclaration& command = parser.command;
  const ArgDeclaration& arg = command.args[index];
  ArgMatch& match = parser.matches[index];
  const bool repeated = match.occurrences > 0;
  switch (arg.kind) {
    case ArgKind::Help:
    case ArgKind::Version:
      // Help and version end the parse on the spot, so later words go unread and any error in an
      // earlier word has already been returned. Neither is checked for repetition.
      if (attached) {
        return fail(
            command,
            {.kind = ErrorKind::UnexpectedValue, .argument = display_name(arg), .value = std::string(*attached)});
      }
      if (arg.kind == ArgKind::Help) {
        return std::unexpected(CliExit{.status = 0, .text = help_text(command), .to_stderr = false});
      }
      return std::unexpected(
          CliExit{.status = 0, .text = fmt::format("{} {}\n", command.name, command.version), .to_stderr = false});
    case ArgKind::Flag:
      // The repeat check runs before the attached-value check, so a second "--flag=x" is reported
      // as a repeat.
      if (repeated) return fail(command, {.kind = ErrorKind::MultipleUses, .argument = display_name(arg)});
      if (attached) {
        return fail(
            command,
            {.kind = ErrorKind::UnexpectedValue, .argument = display_name(arg), .value = std::string(*attached)});
      }
      ++match.occurrences;
      return {};
    case ArgKind::SingleValue:
    case ArgKind::RepeatedValue: {
      if (repeated && arg.kind == ArgKind::SingleValue) {
        return fail(command, {.kind = ErrorKind::MultipleUses, .argument = display_name(arg)});
      }
      std::optional<std::string_view> text = attached;
      // An option-looking next word is never taken as a value. "--n -5" is a missing value, while
      // "--n=-5" or "-n-5" attach it. A lone "-" is taken. "--n=" attaches an empty text, which
      // the number types reject as empty.
      if (!text && parser.next < parser.words.size() && !looks_like_option(parser.words[parser.next])) {
        text = parser.words[parser.next++];
      }
      if (!text) return fail(command, {.kind = ErrorKind::MissingValue, .argument = display_name(arg)});
      // The count goes up before conversion. A failed conversion ends the whole parse anyway.
      ++match.occurrences;
      return store_value(command, arg, match, *text);
    }
    case ArgKind::Positional:
      break;
  }
  // read_long skips positionals. read_short finds letters only on declarations with a short name,
  // and positionals are expected to have none.
  internal_assertion_failed("positional read as an option");
}

std::unexpected<CliExit> unknown_argument(const CommandDeclaration& command, std::string argument, bool tip) {
  return fail(command, {.kind = ErrorKind::UnknownArgument, .argument = std::move(argument), .tip = tip});
}

// "--name" or "--name=VALUE".
std::expected<void, CliExit> read_long(Parser& parser, std::string_view word) {
  // Only the first '=' splits, so "--x=a=b" gives option x the value "a=b".
  std::string_view name = word.substr(2);
  std::optional<std::string_view> attached;
  if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
    attached = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  const std::span<const ArgDeclaration> args = parser.command.args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].kind != ArgKind::Positional && args[i].long_name == name) {
      return read_occurrence(parser, i, attached);
    }
  }
  return unknown_argument(parser.command, fmt::format("--{}", name), true);
}

// "-abc": the letters in order. A letter that takes a value takes the rest
// of the word (after an optional '=') or, when nothing is left, the next word.
std::expected<void, CliExit> read_short(Parser& parser, std::string_view word) {
  // For example, with flag v and value option w, "-vw5" sets v and gives w "5". "-w=5" also gives
  // "5". A letter followed by nothing takes the next word.
  for (std::size_t k = 1; k < word.size(); ++k) {
    const char letter = word[k];
    const std::span<const ArgDeclaration> args = parser.command.args;
    const auto it = std::ranges::find_if(
        args, [letter](const ArgDeclaration& arg) { return arg.short_name != '\0' && arg.short_name == letter; });
    // Earlier letters in the word are already recorded, but the error ends the parse.
    if (it == args.end()) return unknown_argument(parser.command, fmt::format("-{}", letter), true);
    const auto index = static_cast<std::size_t>(it - args.begin());
    if (takes_value(it->kind)) {
      std::string_view rest = word.substr(k + 1);
      if (rest.starts_with('=')) rest.remove_prefix(1);
      // A value-taking letter uses up the rest of the word, so the loop ends here.
      return read_occurrence(parser, index, rest.empty() ? std::nullopt : std::optional(rest));
    }
    OXU_TRY(read_occurrence(parser, index, std::nullopt));
  }
  return {};
}

// Positionals are filled once each in declaration order. A word left over after all are filled is
// unknown, without the "--" tip.
std::expected<void, CliExit> read_positional(Parser& parser, std::string_view word) {
  const std::span<const ArgDeclaration> args = parser.command.args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].kind == ArgKind::Positional && parser.matches[i].occurrences == 0) {
      ++parser.matches[i].occurrences;
      return store_value(parser.command, args[i], parser.matches[i], word);
    }
  }
  return unknown_argument(parser.command, std::string(word), false);
}

}  // namespace

std::expected<Matches, CliExit> read_matches(const CommandDeclaration& command,
                                             std::span<const std::string_view> words) {
  Parser parser{.command = command, .words = words, .matches = std::vector<ArgMatch>(command.args.size())};
  const std::span<const ArgDeclaration> args = command.args;
  bool options_ended = false;
  while (parser.next < words.size()) {
    const std::string_view word = words[parser.next++];
    // After "--", every word is a positional, including another "--" and option-looking words.
    if (options_ended || !looks_like_option(word)) {
      OXU_TRY(read_positional(parser, word));
    } else if (word == "--") {
      options_ended = true;
    } else if (word.starts_with("--")) {
      OXU_TRY(read_long(parser, word));
    } else {
      OXU_TRY(read_short(parser, word));
    }
  }

  // Conflicts are checked only after every word, so order does not matter, and a conflict only
  // needs declaring on one of the two. If A names B and both are given, the report reads "the
  // argument '<B>' cannot be used with '<A>'".
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (parser.matches[i].occurrences == 0) continue;
    if (args[i].conflicts_with.empty()) continue;
    const std::size_t other = declaration_index(command, args[i].conflicts_with);
    if (parser.matches[other].occurrences > 0) {
      return fail(command, {.kind = ErrorKind::Conflict,
                            .argument = display_name(args[other]),
                            .value = display_name(args[i])});
    }
  }
  // Every missing argument goes into one report, one indented line each, instead of stopping at
  // the first.
  std::string missing;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool required = args[i].kind == ArgKind::Positional || args[i].required;
    // An argument whose required_unless option was given is not required here.
    const bool replaced = !args[i].required_unless.empty() &&
                          parser.matches[declaration_index(command, args[i].required_unless)].occurrences > 0;
    if (required && !replaced && parser.matches[i].occurrences == 0) {
      missing += fmt::format("\n  {}", required_name(command, args[i]));
    }
  }
  if (!missing.empty()) return fail(command, {.kind = ErrorKind::MissingRequired, .argument = std::move(missing)});

  // Defaults are stored after the conflict and required checks and without counting an occurrence.
  // A defaulted argument therefore never satisfies a requirement or causes a conflict, and flag
  // stays false for it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].default_value && parser.matches[i].occurrences == 0) {
      OXU_TRY(store_value(command, args[i], parser.matches[i], *args[i].default_value));
    }
  }
  return Matches(command, std::move(parser.matches));
}

// ---------------------------------------------------------------------------
// Taking the values out, by identifier

const ArgMatch& Matches::match(std::string_view id) const { return matches_[declaration_index(*command_, id)]; }

// The report names the id, not the display form, since it comes from a declaration/usage mismatch
// in the tool.
std::unexpected<CliExit> Matches::not_provided(std::string_view id) const {
  return fail(*command_, {.kind = ErrorKind::NotProvided, .argument = std::string(id)});
}

std::expected<std::string, CliExit> Matches::text(std::string_view id) const {
  std::optional<std::string> value = optional_text(id);
  if (!value) return not_provided(id);
  return std::move(*value);
}

std::optional<std::string> Matches::optional_text(std::string_view id) const {
  const ArgMatch& found = match(id);
  // For a repeated option, only the first occurrence's text is returned.
  if (found.texts.empty()) return std::nullopt;
  return found.texts.front();
}

std::optional<std::size_t> Matches::optional_size(std::string_view id) const {
  const ArgMatch& found = match(id);
  if (found.numbers.empty()) return std::nullopt;
  // The limit applied when the text was parsed keeps this conversion exact for Size values.
  return static_cast<std::size_t>(found.numbers.front());
}

std::expected<std::size_t, CliExit> Matches::size(std::string_view id) const {
  const std::optional<std::size_t> value = optional_size(id);
  if (!value) return not_provided(id);
  return *value;
}

std::optional<std::uint32_t> Matches::optional_u32(std::string_view id) const {
  const ArgMatch& found = match(id);
  if (found.numbers.empty()) return std::nullopt;
  return static_cast<std::uint32_t>(found.numbers.front());  // range-checked when parsed
}

std::expected<std::uint32_t, CliExit> Matches::u32(std::string_view id) const {
  const std::optional<std::uint32_t> value = optional_u32(id);
  if (!value) return not_provided(id);
  return *value;
}

// Every occurrence, in command-line order. The default is used only when none was given.
std::vector<std::uint32_t> Matches::phase_ids(std::string_view id) const {
  std::vector<std::uint32_t> values;
  for (const std::uint64_t number : match(id).numbers) {
    values.push_back(static_cast<std::uint32_t>(number));  // range-checked when parsed
  }
  return values;
}

std::optional<double> Matches::optional_ratio(std::string_view id) const {
  const ArgMatch& found = match(id);
  if (found.ratios.empty()) return std::nullopt;
  return found.ratios.front();
}

std::optional<Seconds> Matches::optional_seconds(std::string_view id) const {
  const ArgMatch& found = match(id);
  if (found.durations.empty()) return std::nullopt;
  return found.durations.front();
}

// True only when the argument appeared on the command line. Defaults do not count.
bool Matches::flag(std::string_view id) const { return match(id).occurrences > 0; }

}  // namespace oxu::toolkit
