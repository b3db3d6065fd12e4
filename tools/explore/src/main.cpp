// oxu-explore: searches for shorter valid schedules of snapshot phases.

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "explore_cli.hpp"
#include "explore_entry.hpp"
#include "oxu/toolkit/process_exit.hpp"

int main(int argc, char** argv) {
  return oxu::toolkit::run_guarded([&] {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto arguments = oxu::explore::parse_explore_arguments(args);
    if (!arguments) return oxu::toolkit::exit_from_command_line(arguments.error());
    // Progress goes to a terminal only; a log or a pipe gets the results alone.
    std::FILE* progress = ::isatty(STDERR_FILENO) != 0 ? stderr : nullptr;
    if (auto outcome = oxu::explore::run_explore(*arguments, stdout, progress); !outcome) {
      return oxu::toolkit::exit_with_error(outcome.error());
    }
    return 0;
  });
}
