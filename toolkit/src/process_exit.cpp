#include "oxu/toolkit/process_exit.hpp"

#include <cstdio>

#include "oxu/toolkit/output.hpp"

namespace oxu::toolkit {

int exit_with_error(const ToolError& error) {
  std::fputs(render_error_report(error).c_str(), stderr);
  return 1;
}

int exit_from_command_line(const CliExit& exit) {
  if (exit.to_stderr) {
    std::fputs(exit.text.c_str(), stderr);
    return exit.status;
  }
  Output out(stdout);
  if (auto written = out.write_all(exit.text); !written) return exit_with_error(written.error());
  return exit.status;
}

}  // namespace oxu::toolkit
