/*
 * Declares oxu-explore's command line and reads a parsed command line into ExploreArguments. kArgs
 * and kCommand are handed to toolkit::read_matches, which matches the arguments against them;
 * parse_explore_arguments then reads each option by its id. Search-only options conflict with
 * --replay, and a search given neither budget gets the default time.
 */
#include "explore_cli.hpp"

#include <array>

#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/common_args.hpp"

namespace oxu::explore {
namespace {

using toolkit::ArgDeclaration;
using toolkit::ArgKind;
using toolkit::ValueType;

// Each id here is the key parse_explore_arguments reads the option by, so renaming one means
// renaming both.
constexpr std::array kArgs{
    toolkit::kSnapshotArg,
    ArgDeclaration{.id = "phases",
                   .long_name = "phase",
                   .value_name = "PHASES",
                   .help = "Explore (or replay) only these physical exchange phase IDs (repeatable: --phase 3 --phase "
                           "7)",
                   .kind = ArgKind::RepeatedValue,
                   .value_type = ValueType::PhaseId},
    toolkit::kFirstIterationOnlyArg,
    ArgDeclaration{.id = "seconds",
                   .long_name = "seconds",
                   .value_name = "SECONDS",
                   .help = "Time to search each phase (10 when --candidates is not given either)",
                   .kind = ArgKind::SingleValue,
                   .value_type = ValueType::Seconds,
                   .conflicts_with = "replay"},
    ArgDeclaration{.id = "candidates",
                   .long_name = "candidates",
                   .value_name = "CANDIDATES",
                   .help = "Candidate schedules to place for each phase; alone, it makes the result independent "
                           "of --jobs",
                   .kind = ArgKind::SingleValue,
                   .value_type = ValueType::Size,
                   .conflicts_with = "replay"},
    ArgDeclaration{.id = "jobs",
                   .long_name = "jobs",
                   .short_name = 'j',
                   .value_name = "JOBS",
                   .help = "Worker threads (0: one per core; at most 64)",
                   .default_value = "0",
                   .kind = ArgKind::SingleValue,
                   .value_type = ValueType::Size},
    ArgDeclaration{.id = "seed",
                   .long_name = "seed",
                   .value_name = "SEED",
                   .help = "Seed of the search's random choices",
                   .default_value = "1",
                   .kind = ArgKind::SingleValue,
                   .value_type = ValueType::Size},
    ArgDeclaration{.id = "output",
                   .long_name = "output",
                   .short_name = 'o',
                   .value_name = "FILE",
                   .help = "Write each phase's best order to FILE (JSON Lines)",
                   .kind = ArgKind::SingleValue,
                   .value_type = ValueType::Path,
                   .conflicts_with = "replay"},
    ArgDeclaration{.id = "replay",
                   .long_name = "replay",
                   .value_name = "FILE",
                   .help = "Place the orders of an order file again, check them and confirm their horizons",
                   .kind = ArgKind::SingleValue,
                   .value_type = ValueType::Path},
    ArgDeclaration{.id = "bench_lines",
                   .long_name = "bench-lines",
                   .help = "With --replay: print the schedules' lines as oxu-tests prints them, for oxu-compare",
                   .kind = ArgKind::Flag},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

// Placing the orders of a file again takes no search options.
constexpr std::array<std::string_view, 1> kOtherUsages{"--replay <FILE> [OPTIONS] <SNAPSHOT>"};

// other_usages adds the replay form to the usage text beside the search form.
constexpr toolkit::CommandDeclaration kCommand{
    .name = "oxu-explore",
    .version = OXU_VERSION,
    .about = "Search for shorter valid schedules of snapshot phases and bound how short they can be",
    .args = kArgs,
    .after_help = "Every schedule reported is placed in its order by the scheduler's own rules, its programs are\n"
                  "finished and the invariant checker passes it.",
    .other_usages = kOtherUsages,
};

}  // namespace

// Any failure to match the arguments, or to read the snapshot, jobs or seed values, comes back as
// the CliExit.
std::expected<ExploreArguments, toolkit::CliExit> parse_explore_arguments(std::span<const std::string_view> args) {
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kCommand, args));
  ExploreArguments arguments;
  OXU_TRY_ASSIGN(arguments.snapshot, matches.text("snapshot"));
  arguments.phases = matches.phase_ids("phases");
  arguments.first_iteration_only = matches.flag("first_iteration_only");
  // An option that is not given leaves its optional empty.
  arguments.seconds = matches.optional_seconds("seconds");
  arguments.candidates = matches.optional_size("candidates");
  // A jobs value of 0 is passed on as given; search_phase clamps the worker count it receives to
  // between 1 and kMaxJobs.
  OXU_TRY_ASSIGN(arguments.jobs, matches.size("jobs"));
  OXU_TRY_ASSIGN(arguments.seed, matches.size("seed"));
  arguments.output = matches.optional_text("output");
  arguments.replay = matches.optional_text("replay");
  arguments.bench_lines = matches.flag("bench_lines");
  // Only a search without either budget gets the 10 seconds: `--candidates 500` alone leaves
  // seconds empty, so no time limit makes the result depend on --jobs, and `--replay FILE` leaves
  // both budgets empty.
  if (!arguments.replay && !arguments.seconds && !arguments.candidates) arguments.seconds = kDefaultSeconds;
  return arguments;
}

}  // namespace oxu::explore
