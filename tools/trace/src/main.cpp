// oxu-trace: draws the exchange schedule of snapshot phases as a timeline.

#include <cstdio>
#include <string_view>
#include <vector>

#include "oxu/toolkit/process_exit.hpp"
#include "trace_cli.hpp"
#include "trace_entry.hpp"

int main(int argc, char** argv) {
  // run_guarded wraps the whole run and turns the lambda's result into the exit code.
  return oxu::toolkit::run_guarded([&] {
    // argv[0] is skipped only when present, so argc 0 gives no arguments.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto arguments = oxu::trace::parse_trace_arguments(args);
    // Parse errors and run errors leave through different exit helpers.
    if (!arguments) return oxu::toolkit::exit_from_command_line(arguments.error());
    if (auto outcome = oxu::trace::run_trace(*arguments, stdout); !outcome) {
      return oxu::toolkit::exit_with_error(outcome.error());
    }
    return 0;
  });
}
