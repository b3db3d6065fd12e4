// oxu-snapshot-gen: writes a generated exchange-schedule snapshot.
//
// Exit status 0 on success, 2 for a command-line error, 1 for options that
// cannot generate, a failed generation or output that cannot be written.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "command_line.hpp"
#include "generator.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/error_report.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/write_file.hpp"
#include "oxu/toolkit/process_exit.hpp"
#include "snapshot_writer.hpp"

namespace {

using oxu::toolkit::ToolError;

std::expected<void, ToolError> run(const oxu::snapshot_gen::CommandLine& command) {
  OXU_TRY(oxu::snapshot_gen::check_command_line(command));
  const auto snapshot = oxu::snapshot_gen::generate_snapshot(command.options);
  if (!snapshot) return std::unexpected(oxu::toolkit::message_error(snapshot.error()));
  const std::string text = oxu::snapshot_gen::write_snapshot_json(*snapshot);
  if (!command.output) return oxu::toolkit::Output(stdout).write_all(text);
  return oxu::toolkit::write_file(*command.output, text);
}

}  // namespace

int main(int argc, char** argv) {
  return oxu::toolkit::run_guarded([&] {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto command = oxu::snapshot_gen::parse_command_line(args);
    if (!command) return oxu::toolkit::exit_from_command_line(command.error());
    if (auto outcome = run(*command); !outcome) return oxu::toolkit::exit_with_error(outcome.error());
    return 0;
  });
}
