// oxu-tests: replays and validates the exchange scheduling of snapshot phases.

#include <cstdio>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "entry.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/process_exit.hpp"

int main(int argc, char** argv) {
  return oxu::toolkit::run_guarded([&] {
    // Skips argv[0] when it is present. argc can be 0, and the range is then empty.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto arguments = oxu::bench::parse_arguments(args);
    // A CliExit carries its own status and stream, so help and version leave through the same path
    // as usage errors.
    if (!arguments) return oxu::toolkit::exit_from_command_line(arguments.error());
    oxu::toolkit::Output out(stdout);
    if (auto outcome = oxu::bench::run_bench(*arguments, out); !outcome) {
      return oxu::toolkit::exit_with_error(outcome.error());
    }
    return 0;
  });
}
