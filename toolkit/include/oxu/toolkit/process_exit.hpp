#pragma once
// How the tools' main functions end: the error report on standard error with
// status 1, or what the command line asked for instead of a run.

#include "oxu/toolkit/arg_parser.hpp"
#include "oxu/toolkit/error_report.hpp"

namespace oxu::toolkit {

// Prints the report on standard error and returns status 1; when even that
// cannot be written, the status is all that is left to tell.
[[nodiscard]] int exit_with_error(const ToolError& error);

// Prints help or version on standard output (status 0, or 1 with a report
// when the text cannot be delivered: text nobody received is not a success)
// or a usage error on standard error (status 2).
[[nodiscard]] int exit_from_command_line(const CliExit& exit);

}  // namespace oxu::toolkit
