/*
 * Writes a whole text to a named file, and refuses an output path that is the same file as the
 * snapshot being read.
 */
#include "oxu/toolkit/output_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/output.hpp"

namespace oxu::toolkit {

std::expected<void, ToolError> check_not_snapshot(const std::filesystem::path& snapshot, const std::string& path) {
  struct stat input{};
  struct stat output{};
  // If either path cannot be stat'ed, for example because the output is not created yet, there is
  // nothing to compare and no error is returned.
  if (::stat(snapshot.c_str(), &input) != 0 || ::stat(path.c_str(), &output) != 0) return {};
  if (input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
    return std::unexpected(message_error(fmt::format("the output {} is the snapshot itself", path)));
  }
  return {};
}

std::expected<void, ToolError> write_file(const std::string& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return std::unexpected(ToolError{fmt::format("create {}", path), {os_error_text(errno)}});
  auto written = Output(file, path).write_all(text);
  errno = 0;
  // errno is cleared first so that a close which sets none is reported as EIO; a write error still
  // wins over a close error.
  const bool closed = std::fclose(file) == 0;
  OXU_TRY(std::move(written));
  if (!closed) return std::unexpected(output_error(path, errno != 0 ? errno : EIO));
  return {};
}

}  // namespace oxu::toolkit
