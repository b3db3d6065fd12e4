#pragma once
// The command line of oxu-snapshot-gen, declared to the tools' shared
// parser:
//
//   oxu-snapshot-gen [OPTIONS] --pattern <NAME>
//
// Parsing checks the syntax only; check_command_line then checks what the
// values mean (tile count range, phase count, enough tiles for the pattern),
// so a command line that passes both always generates.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "generator.hpp"
#include "oxu/toolkit/arg_parser.hpp"
#include "oxu/toolkit/error_report.hpp"

namespace oxu::snapshot_gen {

struct CommandLine {
  GeneratorOptions options;
  std::optional<std::string> output;  // absent: standard output ("-" on the command line too)
};

// Parses the arguments after the program name. Help, version and usage
// errors come back as the exit the process must take.
[[nodiscard]] std::expected<CommandLine, toolkit::CliExit> parse_command_line(
    std::span<const std::string_view> arguments);

// The checks of values that parse but cannot generate: an empty output path
// and whatever check_options rejects.
[[nodiscard]] std::expected<void, toolkit::ToolError> check_command_line(const CommandLine& command);

}  // namespace oxu::snapshot_gen
