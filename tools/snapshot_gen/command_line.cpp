/*
 * Declares oxu-snapshot-gen's options to the shared argument parser and turns what it matched into
 * GeneratorOptions and an output path. The declaration is built once, on first use, from members
 * holding the pattern names and the tile help text, both computed from the generator's values.
 * parse_command_line only reads the matched values and maps "-" to standard output.
 * check_command_line must then be called to reject values that parse but cannot generate.
 */
#include "command_line.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "oxu/exchange/assertion.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/common_args.hpp"

namespace oxu::snapshot_gen {
namespace {

using toolkit::ArgKind;
using toolkit::ArgDeclaration;
using toolkit::ValueType;

// Seeds are read as Size values, which must hold every u64.
static_assert(std::numeric_limits<std::size_t>::max() == std::numeric_limits<std::uint64_t>::max());

constexpr std::string_view kAbout =
    "Generate a valid exchange-schedule snapshot (JSON, schema version 3) of a synthetic workload; "
    "the same options always give the same file";

constexpr std::string_view kAfterHelp =
    "Every transfer needs two tiles, and paired needs two complete tile pairs (4 tiles); on a\n"
    "single tile only --transfers 0 works.";

// The command, built once: the pattern names and the tile range come from
// the generator.
struct Command {
  // One name per entry of kAllPatterns, in the same order. These become the --pattern choices, so
  // the choices and parse_pattern work from the same names.
  std::array<std::string_view, std::size(kAllPatterns)> pattern_names{};
  std::string tiles_help;
  // Assigned from an array of the declarations' own length: a count that
  // does not match them fails to compile.
  std::array<ArgDeclaration, 8> args{};
  toolkit::CommandDeclaration declaration{};

  Command() {
    for (std::size_t i = 0; i < pattern_names.size(); ++i) pattern_names[i] = pattern_name(kAllPatterns[i]);
    tiles_help = fmt::format("Tile count, 1 to {}", kMaxGeneratorTiles);
    args = std::array{
        ArgDeclaration{.id = "pattern",
                .long_name = "pattern",
                .value_name = "NAME",
                .help = "Workload family",
                .kind = ArgKind::SingleValue,
                .value_type = ValueType::Choice,
                .choices = pattern_names,
                .required = true},
        ArgDeclaration{.id = "tiles",
                .long_name = "tiles",
                .value_name = "N",
                .help = tiles_help,
                .default_value = "64",
                .kind = ArgKind::SingleValue,
                .value_type = ValueType::U32},
        ArgDeclaration{.id = "phases",
                .long_name = "phases",
                .value_name = "N",
                .help = "Number of exchange phases, at least 1",
                .default_value = "1",
                .kind = ArgKind::SingleValue,
                .value_type = ValueType::U32},
        ArgDeclaration{.id = "transfers",
                .long_name = "transfers",
                .value_name = "N",
                .help = "Transfers in every phase",
                .default_value = "256",
                .kind = ArgKind::SingleValue,
                .value_type = ValueType::U32},
        ArgDeclaration{.id = "seed",
                .long_name = "seed",
                .value_name = "N",
                .help = "Seed of the generator",
                .default_value = "1",
                .kind = ArgKind::SingleValue,
                .value_type = ValueType::Size},
        ArgDeclaration{.id = "output",
                .long_name = "output",
                .short_name = 'o',
                .value_name = "PATH",
                .help = "File to write; standard output when absent or -",
                .kind = ArgKind::SingleValue,
                .value_type = ValueType::Path},
        toolkit::kHelpArg,
        toolkit::kVersionArg,
    };
    declaration = toolkit::CommandDeclaration{
        .name = "oxu-snapshot-gen", .version = OXU_VERSION, .about = kAbout, .args = args, .after_help = kAfterHelp};
  }
  // Copying is deleted, so the declaration stays with the object whose members it was built from.
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
};

// The function-local static builds the Command only on first use, and later calls return the same
// declaration.
const toolkit::CommandDeclaration& command_declaration() {
  static const Command command;
  return command.declaration;
}

}  // namespace

// The parser's own report, whether for help, version or a usage error, passes through unchanged as
// the CliExit. Only matched values reach the fields below.
std::expected<CommandLine, toolkit::CliExit> parse_command_line(std::span<const std::string_view> arguments) {
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(command_declaration(), arguments));
  CommandLine command;
  GeneratorOptions& options = command.options;
  OXU_TRY_ASSIGN(const std::string pattern, matches.text("pattern"));
  const std::optional<Pattern> parsed = parse_pattern(pattern);
  // This holds because the parser accepts a --pattern value only from pattern_names, and each of
  // those came from pattern_name.
  internal_assert(parsed.has_value(), "every pattern choice names a pattern");
  options.pattern = *parsed;
  OXU_TRY_ASSIGN(options.tiles, matches.u32("tiles"));
  OXU_TRY_ASSIGN(options.phases, matches.u32("phases"));
  OXU_TRY_ASSIGN(options.transfers, matches.u32("transfers"));
  // --seed is read as a Size. The static_assert above makes that the full u64 range, up to
  // 18446744073709551615.
  OXU_TRY_ASSIGN(options.seed, matches.size("seed"));
  command.output = matches.optional_text("output");
  // "-" means standard output and becomes absent. An empty path stays as given, for
  // check_command_line to reject.
  if (command.output == "-") command.output.reset();
  return command;
}

// The output path is checked before the options. So when both --tiles 0 and an empty --output are
// given, only the output is reported.
std::expected<void, toolkit::ToolError> check_command_line(const CommandLine& command) {
  if (command.output && command.output->empty()) {
    return std::unexpected(toolkit::message_error("--output needs a file path"));
  }
  if (auto checked = check_options(command.options); !checked) {
    return std::unexpected(toolkit::message_error(std::move(checked).error()));
  }
  return {};
}

}  // namespace oxu::snapshot_gen
