/*
 * Rejects an output path that names the same file as the snapshot (same device and inode), so
 * writing cannot overwrite the input.
 */
#include "oxu/toolkit/snapshot_guard.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

namespace oxu::toolkit {

std::expected<void, ToolError> check_not_snapshot(const std::filesystem::path& snapshot, const std::string& path) {
  struct stat input{};
  struct stat output{};
  // A missing output or an unreadable snapshot yields no error here.
  if (::stat(snapshot.c_str(), &input) != 0 || ::stat(path.c_str(), &output) != 0) return {};
  if (input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
    return std::unexpected(message_error(fmt::format("the output {} is the snapshot itself", path)));
  }
  return {};
}

}  // namespace oxu::toolkit
