// oxu-tests: replays and validates the exchange scheduling of snapshot phases.

#include <cstdio>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "entry.hpp"
#include "output.hpp"

namespace {

// The final report goes to standard error; when even that cannot be
// written, the exit status is all that is left to tell.
int report_failure(const oxu::bench::BenchError& error) {
  std::fputs(oxu::bench::render_error_report(error).c_str(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  oxu::bench::Output out(stdout);
  const auto arguments = oxu::bench::parse_arguments(args);
  if (!arguments) {
    const oxu::bench::CliExit& exit = arguments.error();
    if (exit.to_stderr) {
      std::fputs(exit.text.c_str(), stderr);
      return exit.status;
    }
    // Help and version: text nobody received is not a success.
    if (auto written = out.write(exit.text); !written) return report_failure(written.error());
    if (auto flushed = out.flush(); !flushed) return report_failure(flushed.error());
    return exit.status;
  }
  if (auto outcome = oxu::bench::run_bench(*arguments, out); !outcome) return report_failure(outcome.error());
  return 0;
}
