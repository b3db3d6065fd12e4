/*
 * Turns errors and command-line results into an exit status, writing their text to stderr or
 * stdout; every error path returns 1.
 */
#include "oxu/toolkit/process_exit.hpp"

#include <cstdio>

#include "oxu/toolkit/output.hpp"

namespace oxu::toolkit {

int exit_with_error(const ToolError& error) {
  std::fputs(render_error_report(error).c_str(), stderr);
  return 1;
}

int exit_out_of_memory() noexcept {
  std::fputs("Error: out of memory\n", stderr);
  return 1;
}

int exit_thread_not_started(const std::system_error& error) noexcept {
  try {
    return exit_with_error(ToolError{"cannot start a thread", {os_error_text(error.code().value())}});
  } catch (const std::bad_alloc&) {
    return exit_out_of_memory();
  }
}

int exit_from_command_line(const CliExit& exit) {
  if (exit.to_stderr) {
    std::fputs(exit.text.c_str(), stderr);
    return exit.status;
  }
  Output out(stdout);
  // Standard output goes through Output, so a failed write or flush becomes an error exit.
  if (auto written = out.write_all(exit.text); !written) return exit_with_error(written.error());
  return exit.status;
}

}  // namespace oxu::toolkit
