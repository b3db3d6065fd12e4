#pragma once
// How the tools' main functions end: the error report on standard error with
// status 1, or what the command line asked for instead of a run.

#include <new>
#include <system_error>
#include <utility>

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

// Prints "Error: out of memory" on standard error, without allocating, and
// returns status 1.
[[nodiscard]] int exit_out_of_memory() noexcept;

// Prints "Error: cannot start a thread" with the system's cause and returns
// status 1.
[[nodiscard]] int exit_thread_not_started(const std::system_error& error) noexcept;

// Runs a tool's main work (`body` returns the exit status) and ends it
// cleanly when memory or threads run out. The libraries return their errors
// as values and throw nothing on purpose, but any allocation can throw
// std::bad_alloc and a thread that cannot start throws std::system_error;
// converting those at every allocation would be noise on every line, so
// they travel as exceptions to this, the tool's main boundary, the one place
// that catches them. Files are written whole or not at all, so none is left
// half written.
template <typename Body>
[[nodiscard]] int run_guarded(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return exit_out_of_memory();
  } catch (const std::system_error& error) {
    return exit_thread_not_started(error);
  }
}

}  // namespace oxu::toolkit
