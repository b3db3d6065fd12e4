// oxu-snapshot-gen: writes a generated exchange-schedule snapshot.
//
// Exit status 0 on success, 2 for a command-line error, 1 for options that
// cannot generate, a failed generation or output that cannot be written.

#include <cerrno>
#include <cstdio>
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
#include "oxu/toolkit/process_exit.hpp"
#include "snapshot_writer.hpp"

namespace {

using oxu::toolkit::ToolError;

// Writes the whole document to `path`, created or truncated only now that
// the text is complete.
std::expected<void, ToolError> write_file(const std::string& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return std::unexpected(ToolError{fmt::format("create {}", path), {oxu::toolkit::os_error_text(errno)}});
  }
  auto written = oxu::toolkit::Output(file, path).write_all(text);
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  OXU_TRY(std::move(written));
  if (!closed) return std::unexpected(oxu::toolkit::output_error(path, errno != 0 ? errno : EIO));
  return {};
}

std::expected<void, ToolError> run(const oxu::snapshot_gen::CommandLine& command) {
  OXU_TRY(oxu::snapshot_gen::check_command_line(command));
  const auto snapshot = oxu::snapshot_gen::generate_snapshot(command.options);
  if (!snapshot) return std::unexpected(oxu::toolkit::message_error(snapshot.error()));
  const std::string text = oxu::snapshot_gen::write_snapshot_json(*snapshot);
  if (!command.output) return oxu::toolkit::Output(stdout).write_all(text);
  return write_file(*command.output, text);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto command = oxu::snapshot_gen::parse_command_line(args);
  if (!command) return oxu::toolkit::exit_from_command_line(command.error());
  if (auto outcome = run(*command); !outcome) return oxu::toolkit::exit_with_error(outcome.error());
  return 0;
}
