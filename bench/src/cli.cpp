/*
 * Declares the bench's command line as a constant table and turns the parsed matches into an
 * Arguments value. kArgs lists the snapshot positional, the repeatable phase option, the
 * size-valued warmup, iterations and dump-tile options, the first-iteration flag, and help and
 * version, in help-page order. kCommand bundles that table with the command name, version and
 * about text. parse_arguments hands the words and kCommand to the shared reader, then pulls each
 * field out of the matches by the id declared in kArgs.
 */
#include "cli.hpp"

#include <array>

#include "oxu/toolkit/common_args.hpp"

#include "oxu/exchange/result.hpp"

namespace oxu::bench {
namespace {

using toolkit::ArgKind;
using toolkit::ArgDeclaration;
using toolkit::ValueType;

// The declarations of the command: positionals and options in the order of
// the help page.
constexpr std::array kArgs{
    toolkit::kSnapshotArg,
    ArgDeclaration{.id = "phases",
            .long_name = "phase",
            .value_name = "PHASES",
            .help = "Restrict the benchmark to these physical exchange phase IDs",
            .kind = ArgKind::RepeatedValue,
            .value_type = ValueType::PhaseId},
    ArgDeclaration{.id = "warmup",
            .long_name = "warmup",
            .value_name = "WARMUP",
            .help = "Untimed scheduler/codegen runs before measurement",
            .default_value = "0",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Size},
    ArgDeclaration{.id = "iterations",
            .long_name = "iterations",
            .value_name = "ITERATIONS",
            .help = "Timed scheduler/codegen runs per selected phase",
            .default_value = "1",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Size},
    ArgDeclaration{.id = "first_iteration_only",
            .long_name = "first-iteration-only",
            .help = "Ignore sender addresses after the first Repeat iteration. This reproduces the unsafe "
                    "scheduler behavior used before Repeat-aware memory-element hazard checking",
            .kind = ArgKind::Flag},
    ArgDeclaration{.id = "dump_tile",
            .long_name = "dump-tile",
            .value_name = "DUMP_TILE",
            .help = "Decode the generated exchange program for this logical tile",
            .kind = ArgKind::SingleValue,
            .value_type = ValueType::Size},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

// The name, version and about text appear word for word in the help, version and usage reports, so
// the expected strings in the tests depend on them.
constexpr toolkit::CommandDeclaration kCommand{
    .name = "oxu-tests",
    .version = OXU_VERSION,
    .about = "Replay and validate production exchange scheduling without OXU hardware",
    .args = kArgs,
};

}  // namespace

// A parse failure, and also a help or version request, comes back from read_matches as a CliExit,
// and OXU_TRY_ASSIGN forwards it unchanged. The id strings passed to the accessors must match the
// ids in kArgs.
std::expected<Arguments, toolkit::CliExit> parse_arguments(std::span<const std::string_view> args) {
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kCommand, args));
  Arguments arguments;
  OXU_TRY_ASSIGN(arguments.snapshot, matches.text("snapshot"));
  // This line is not wrapped in OXU_TRY_ASSIGN because read_matches already rejects bad phase
  // values, as the tests show. An absent option gives an empty vector, which the driver treats as
  // every phase.
  arguments.phases = matches.phase_ids("phases");
  OXU_TRY_ASSIGN(arguments.warmup, matches.size("warmup"));
  OXU_TRY_ASSIGN(arguments.iterations, matches.size("iterations"));
  arguments.first_iteration_only = matches.flag("first_iteration_only");
  // nullopt when --dump-tile is absent. warmup and iterations need no optional because their
  // default strings "0" and "1" always give size() a value to read.
  arguments.dump_tile = matches.optional_size("dump_tile");
  return arguments;
}

}  // namespace oxu::bench
