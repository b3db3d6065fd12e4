/*
 * Parses the oxu-corpus command line into one CorpusArguments alternative for each command: merge,
 * verdict, readings, summary or os-cause. Each command has a constant declaration of its arguments
 * and help text, which toolkit::read_matches reads; the parse functions then copy the matched
 * texts into that command's arguments struct, returning the first failure through OXU_TRY_ASSIGN.
 * parse_corpus_arguments dispatches on the first argument when it names a command and hands only
 * the rest to that command's parser. Otherwise it reads the top-level declaration, which covers
 * help, version or a missing command.
 */
#include "corpus_cli.hpp"

#include <algorithm>
#include <array>

#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/common_args.hpp"

namespace oxu::corpus {
namespace {

using toolkit::ArgDeclaration;
using toolkit::ArgKind;
using toolkit::ValueType;

constexpr std::string_view kMerge = "merge";
constexpr std::string_view kVerdict = "verdict";
constexpr std::string_view kSummary = "summary";
constexpr std::string_view kReadings = "readings";
constexpr std::string_view kOsCause = "os-cause";
// These names are both the choices of the top-level COMMAND argument and the set that
// parse_corpus_arguments checks the first argument against; a command added here also needs a
// branch in parse_command, since any name without a branch is parsed as verdict.
constexpr std::array<std::string_view, 5> kCommandNames{kMerge, kVerdict, kReadings, kSummary, kOsCause};
// The only operations that os-cause accepts as its OPERATION choice.
constexpr std::array<std::string_view, 4> kOperations{"stat", "open", "chdir", "mkdir"};
// The choices for summary's required --next option.
constexpr std::array<std::string_view, 3> kNextChoices{"run", "merge", "shards"};

// DIR is declared once and shared as the first positional argument of merge, verdict, readings and
// summary; os-cause does not take it.
constexpr ArgDeclaration kDirArg{.id = "dir",
                                 .value_name = "DIR",
                                 .help = "The run's directory (replay-corpus --out)",
                                 .kind = ArgKind::Positional,
                                 .value_type = ValueType::Path};

// The top level declares only COMMAND; a command's own arguments never reach this declaration when
// the first argument already names that command.
constexpr std::array kTopArgs{
    ArgDeclaration{
        .id = "command",
        .value_name = "COMMAND",
        .help = "merge: write DIR/metrics.txt from the run in DIR; verdict: how the run in DIR reads one "
                "job; readings: how it reads the jobs of a scope; summary: the summary of a merged run; os-cause: why "
                "an operation on a path fails",
        .kind = ArgKind::Positional,
        .value_type = ValueType::Choice,
        .choices = kCommandNames},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

constexpr toolkit::CommandDeclaration kTopCommand{
    .name = "oxu-corpus",
    .version = OXU_VERSION,
    .about = "Read the jobs of a corpus run (scripts/replay-corpus) and merge their results",
    .args = kTopArgs,
    .after_help = "Each command has its own help: oxu-corpus COMMAND --help.",
};

// merge takes DIR and nothing else, so its parsing is done inline in parse_command.
constexpr std::array kMergeArgs{kDirArg, toolkit::kHelpArg, toolkit::kVersionArg};

constexpr toolkit::CommandDeclaration kMergeCommand{
    .name = "oxu-corpus merge",
    .version = OXU_VERSION,
    .about =
        "Merge the run in DIR into DIR/metrics.txt, an outcome line for every planned snapshot followed by the "
        "lines its job printed",
    .args = kMergeArgs,
    .after_help = "metrics.txt is written whole or not at all.",
};

// NUMBER, STATUS, SIGNAL and HOST are all declared with ValueType::Path and read back with text(),
// so they reach VerdictArguments as text; this parser converts none of them to numbers.
constexpr std::array kVerdictArgs{
    kDirArg,
    ArgDeclaration{.id = "number",
                   .value_name = "NUMBER",
                   .help = "The job's plan number (DIR/list)",
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::Path},
    ArgDeclaration{.id = "status",
                   .value_name = "STATUS",
                   .help = "The job's exit status in its job log",
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::Path},
    ArgDeclaration{.id = "signal",
                   .value_name = "SIGNAL",
                   .help = "The job's signal in its job log",
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::Path},
    ArgDeclaration{.id = "host",
                   .value_name = "HOST",
                   .help = "The host its job log names",
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::Path},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

constexpr toolkit::CommandDeclaration kVerdictCommand{
    .name = "oxu-corpus verdict",
    .version = OXU_VERSION,
    .about =
        "Print how the run in DIR reads one job: \"ok 0 0\", \"failed EXIT SIGNAL\", \"could-not-run\" or "
        "\"unfinished\"",
    .args = kVerdictArgs,
};

// --next is required, so the parse fails without it; --kept may be left out.
constexpr std::array kSummaryArgs{
    kDirArg,
    ArgDeclaration{.id = "next",
                   .long_name = "next",
                   .value_name = "HOW",
                   .help = "How the directory is run again: the command that started it, a run summarised with "
                           "--merge, or array tasks",
                   .kind = ArgKind::SingleValue,
                   .value_type = ValueType::Choice,
                   .choices = kNextChoices,
                   .required = true},
    ArgDeclaration{.id = "kept",
                   .long_name = "kept",
                   .value_name = "N",
                   .help = "After a run: the results of earlier runs that it kept",
                   .kind = ArgKind::SingleValue,
                   .value_type = ValueType::Size},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

constexpr toolkit::CommandDeclaration kSummaryCommand{
    .name = "oxu-corpus summary",
    .version = OXU_VERSION,
    .about =
        "Summarise the run merged into DIR/metrics.txt, with the hosts it dropped and the shards that never "
        "ran; the status is 1, with the count, when a snapshot failed, could not run or did not finish",
    .args = kSummaryArgs,
};

std::expected<CorpusArguments, toolkit::CliExit> parse_summary(std::span<const std::string_view> args) {
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kSummaryCommand, args));
  SummaryArguments arguments;
  OXU_TRY_ASSIGN(arguments.dir, matches.text("dir"));
  OXU_TRY_ASSIGN(arguments.next, matches.text("next"));
  // kept is read without OXU_TRY_ASSIGN, so leaving --kept out does not fail the parse.
  arguments.kept = matches.optional_size("kept");
  return arguments;
}

// JOBLOG and SCOPE are positional and follow DIR in this order.
constexpr std::array kReadingsArgs{
    kDirArg,
    ArgDeclaration{.id = "job_log",
                   .value_name = "JOBLOG",
                   .help = "The job log, by its name in DIR (joblog, joblog.shard-ID)",
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::Path},
    ArgDeclaration{.id = "scope",
                   .value_name = "SCOPE",
                   .help = "The rows of DIR/list to read",
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::Path},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

constexpr toolkit::CommandDeclaration kReadingsCommand{
    .name = "oxu-corpus readings",
    .version = OXU_VERSION,
    .about =
        "Print how the run in DIR reads each job of SCOPE: its plan number, its job number and \"ok 0 0\", "
        "\"failed EXIT SIGNAL\", \"could-not-run\" or \"unfinished\", tab-separated",
    .args = kReadingsArgs,
};

std::expected<CorpusArguments, toolkit::CliExit> parse_readings(std::span<const std::string_view> args) {
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kReadingsCommand, args));
  ReadingsArguments arguments;
  OXU_TRY_ASSIGN(arguments.dir, matches.text("dir"));
  OXU_TRY_ASSIGN(arguments.job_log, matches.text("job_log"));
  OXU_TRY_ASSIGN(arguments.scope, matches.text("scope"));
  return arguments;
}

// os-cause is the only command with no DIR, and it reads its arguments in the order OPERATION,
// then PATH.
constexpr std::array kOsCauseArgs{
    ArgDeclaration{.id = "operation",
                   .value_name = "OPERATION",
                   .help = "The operation that failed",
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::Choice,
                   .choices = kOperations},
    ArgDeclaration{.id = "path",
                   .value_name = "PATH",
                   .help = "The path it failed on",
                   .kind = ArgKind::Positional,
                   .value_type = ValueType::Path},
    toolkit::kHelpArg,
    toolkit::kVersionArg,
};

constexpr toolkit::CommandDeclaration kOsCauseCommand{
    .name = "oxu-corpus os-cause",
    .version = OXU_VERSION,
    .about =
        "Try an operation on PATH again and print the system's reason for its failure; mkdir tries the first "
        "component that is not a directory and leaves nothing made",
    .args = kOsCauseArgs,
};

std::expected<CorpusArguments, toolkit::CliExit> parse_os_cause(std::span<const std::string_view> args) {
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kOsCauseCommand, args));
  OsCauseArguments arguments;
  OXU_TRY_ASSIGN(arguments.operation, matches.text("operation"));
  OXU_TRY_ASSIGN(arguments.path, matches.text("path"));
  return arguments;
}

// name is expected to be one of kCommandNames. Names are checked one by one and any name not
// matched earlier falls through to verdict, so verdict is the catch-all branch.
std::expected<CorpusArguments, toolkit::CliExit> parse_command(std::string_view name,
                                                               std::span<const std::string_view> args) {
  if (name == kSummary) return parse_summary(args);
  if (name == kReadings) return parse_readings(args);
  if (name == kOsCause) return parse_os_cause(args);
  if (name == kMerge) {
    OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kMergeCommand, args));
    MergeArguments arguments;
    OXU_TRY_ASSIGN(arguments.dir, matches.text("dir"));
    return arguments;
  }
  // Reached for "verdict"; all five positionals must match or the first failure is returned.
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kVerdictCommand, args));
  VerdictArguments arguments;
  OXU_TRY_ASSIGN(arguments.dir, matches.text("dir"));
  OXU_TRY_ASSIGN(arguments.number, matches.text("number"));
  OXU_TRY_ASSIGN(arguments.status, matches.text("status"));
  OXU_TRY_ASSIGN(arguments.signal, matches.text("signal"));
  OXU_TRY_ASSIGN(arguments.host, matches.text("host"));
  return arguments;
}

}  // namespace

std::expected<CorpusArguments, toolkit::CliExit> parse_corpus_arguments(std::span<const std::string_view> args) {
  // Only the first argument is checked for a command name, so options written before the command
  // go to the top-level declaration instead.
  if (!args.empty() && std::ranges::find(kCommandNames, args.front()) != kCommandNames.end()) {
    return parse_command(args.front(), args.subspan(1));
  }
  // No command first: help, version or the error that says what is missing.
  OXU_TRY_ASSIGN(const toolkit::Matches matches, toolkit::read_matches(kTopCommand, args));
  // The chosen command is parsed with an empty argument list, so its own declaration reports
  // whatever it is missing.
  OXU_TRY_ASSIGN(const std::string name, matches.text("command"));
  return parse_command(name, {});
}

}  // namespace oxu::corpus
