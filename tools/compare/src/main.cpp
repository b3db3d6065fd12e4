// oxu-compare: compares two runs of oxu-tests phase by phase.

#include <cstdio>
#include <string_view>
#include <vector>

#include "compare_cli.hpp"
#include "compare_entry.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/process_exit.hpp"

int main(int argc, char** argv) {
  // Drops the program name when there is one, so an argc of zero gives an empty list instead of
  // starting past the end of argv.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto arguments = oxu::compare::parse_compare_arguments(args);
  if (!arguments) return oxu::toolkit::exit_from_command_line(arguments.error());
  oxu::toolkit::Output out(stdout);
  const auto verdicts = oxu::compare::run_compare(*arguments, out);
  if (!verdicts) return oxu::toolkit::exit_with_error(verdicts.error());
  // Verdict lines go to stderr, leaving stdout to whatever is written through out; a failed
  // verdict makes the exit status 1.
  for (const std::string& line : verdicts->lines) std::fprintf(stderr, "%s\n", line.c_str());
  return verdicts->failed ? 1 : 0;
}
