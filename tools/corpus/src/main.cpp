// oxu-corpus: reads the jobs of a corpus run and merges their results.

#include <cstdio>
#include <string_view>
#include <vector>

#include "corpus_cli.hpp"
#include "corpus_entry.hpp"
#include "oxu/toolkit/process_exit.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto arguments = oxu::corpus::parse_corpus_arguments(args);
  if (!arguments) return oxu::toolkit::exit_from_command_line(arguments.error());
  if (auto outcome = oxu::corpus::run_corpus(*arguments, stdout); !outcome) {
    return oxu::toolkit::exit_with_error(outcome.error());
  }
  return 0;
}
