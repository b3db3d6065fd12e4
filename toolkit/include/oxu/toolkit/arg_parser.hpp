#pragma once
// A small table-driven command-line parser shared by the project's tools.
//
// Every argument is declared once (identifier, long name, value name, help
// text, default, kind) and the help page, the usage line and the error
// reports are generated from those declarations. Arguments are read left to
// right and the first problem ends parsing; help and version act when they
// are reached. Only syntax is checked here: what the values mean is left to
// the tool.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxu::toolkit {

enum class ArgKind {
  Positional,     // fills the next free positional slot; required
  RepeatedValue,  // --name VALUE, any number of times, values kept in order
  SingleValue,    // --name VALUE, at most once
  Flag,           // --name, at most once, takes no value
  Help,           // prints the help page when reached
  Version,        // prints the version line when reached
};

// How a value's text becomes the argument's value.
enum class ValueType {
  None,     // takes no value
  Path,     // kept as written
  Size,     // unsigned machine-size integer
  U32,      // unsigned 32-bit integer, written like a Size
  PhaseId,  // signed 64-bit decimal, then checked to lie in the u32 range
  Choice,   // one of the declared `choices`, kept as written
  Ratio,    // a decimal greater than 0 ("1.25"), kept as written and as a value
  Seconds,  // a duration: a decimal number of seconds greater than 0 ("2.5"), written like a Ratio
};

// A duration as the command line gives it, in seconds.
using Seconds = std::chrono::duration<double>;

struct ArgDeclaration {
  std::string_view id{};          // identifier: the value the tool takes out
  std::string_view long_name{};   // without the leading "--"; empty for positionals
  char short_name = '\0';         // '\0' when the argument has no short form
  std::string_view value_name{};  // shown in angle brackets; empty for flags
  std::string_view help{};
  std::optional<std::string_view> default_value{};  // converted like a typed value
  ArgKind kind = ArgKind::Flag;
  ValueType value_type = ValueType::None;
  std::span<const std::string_view> choices{};  // the accepted texts of a Choice
  bool required = false;                        // an option that must be given (positionals always must)
  // With `required`: the identifier of another option that may be given
  // instead; at least one of the two must be given (`conflicts_with` keeps
  // them apart).
  std::string_view required_unless{};
  // The identifier of an option that cannot be given together with this one.
  std::string_view conflicts_with{};
};

// A tool's command: its name and version, the one-line description that
// opens the help page, its arguments in the order of the help page, the
// command's other forms and an optional text that closes the page (notes on
// how the options combine).
struct CommandDeclaration {
  std::string_view name;
  std::string_view version;
  std::string_view about;
  std::span<const ArgDeclaration> args;
  std::string_view after_help{};  // printed after the options, a blank line between; may hold line feeds
  // Usage lines after the one made from `args`, each written after the
  // command's name ("--replay <FILE> [OPTIONS] <SNAPSHOT>").
  std::span<const std::string_view> other_usages{};
};

// What the process must do instead of running: print `text` on stdout
// (help, version: status 0) or on stderr (parse errors: status 2) and exit.
struct CliExit {
  int status;
  std::string text;
  bool to_stderr;
};

// What the command line gave for one argument.
struct ArgMatch {
  std::size_t occurrences = 0;         // times written on the command line
  std::vector<std::string> texts;      // Path, Choice and Ratio values as written, in order
  std::vector<std::uint64_t> numbers;  // Size, U32 and PhaseId values, in order
  std::vector<double> ratios;          // Ratio values, in order
  std::vector<Seconds> durations;      // Seconds values, in order
};

// Every argument's match, defaults filled in, taken out by identifier. An
// identifier the command does not declare is a programming error.
class Matches {
 public:
  Matches(const CommandDeclaration& command, std::vector<ArgMatch> matches)
      : command_(&command), matches_(std::move(matches)) {}

  [[nodiscard]] std::expected<std::string, CliExit> text(std::string_view id) const;
  [[nodiscard]] std::optional<std::string> optional_text(std::string_view id) const;
  [[nodiscard]] std::expected<std::size_t, CliExit> size(std::string_view id) const;
  [[nodiscard]] std::optional<std::size_t> optional_size(std::string_view id) const;
  [[nodiscard]] std::expected<std::uint32_t, CliExit> u32(std::string_view id) const;
  [[nodiscard]] std::optional<std::uint32_t> optional_u32(std::string_view id) const;
  [[nodiscard]] std::vector<std::uint32_t> phase_ids(std::string_view id) const;
  [[nodiscard]] std::optional<double> optional_ratio(std::string_view id) const;
  [[nodiscard]] std::optional<Seconds> optional_seconds(std::string_view id) const;
  [[nodiscard]] bool flag(std::string_view id) const;

 private:
  [[nodiscard]] const ArgMatch& match(std::string_view id) const;
  [[nodiscard]] std::unexpected<CliExit> not_provided(std::string_view id) const;

  const CommandDeclaration* command_;
  std::vector<ArgMatch> matches_;
};

// Parses the process arguments, without argv[0].
[[nodiscard]] std::expected<Matches, CliExit> read_matches(const CommandDeclaration& command,
                                                           std::span<const std::string_view> words);

}  // namespace oxu::toolkit
