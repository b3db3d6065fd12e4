#include "oxu/toolkit/write_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/output.hpp"
#include "temporary_file.hpp"

namespace oxu::toolkit {
namespace {

// Links followed at most, as the system does before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

ToolError system_error(std::string_view action, const std::string& path, int error) {
  return ToolError{fmt::format("{} {}", action, path), {os_error_text(error)}};
}

// The file that `path` finally names: a symbolic link's target, followed
// link by link, else the path itself.
std::expected<std::filesystem::path, ToolError> final_target(const std::string& path) {
  std::filesystem::path target = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat status{};
    if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(target.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) return std::unexpected(system_error("create", path, errno));
    const std::filesystem::path next(std::string(buffer.data(), static_cast<std::size_t>(length)));
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return std::unexpected(system_error("create", path, ELOOP));
}

// Writes `text` into `file` and closes it, syncing it first when `sync` is
// set; the first failure is the error.
std::expected<void, ToolError> write_and_close(std::FILE* file, const std::string& path, std::string_view text,
                                               bool sync) {
  auto written = Output(file, path).write_all(text);
  errno = 0;
  const bool synced = !sync || !written || ::fsync(::fileno(file)) == 0;
  const int sync_error = errno;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int close_error = errno;
  OXU_TRY(std::move(written));
  if (!synced) return std::unexpected(output_error(path, sync_error != 0 ? sync_error : EIO));
  if (!closed) return std::unexpected(output_error(path, close_error != 0 ? close_error : EIO));
  return {};
}

// Syncs the directory so that the rename survives a crash; a directory that
// cannot be opened or synced (some file systems refuse) changes nothing.
void sync_directory(const std::filesystem::path& directory) {
  const int descriptor = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

std::expected<void, ToolError> write_file(const std::string& path, std::string_view text) {
  OXU_TRY_ASSIGN(const std::filesystem::path target, final_target(path));
  struct stat status{};
  const bool exists = ::stat(target.c_str(), &status) == 0;
  // A file that is not a regular one (a device such as /dev/null, a pipe) is
  // a stream: written into, never replaced.
  if (exists && !S_ISREG(status.st_mode)) {
    std::FILE* file = std::fopen(target.c_str(), "wb");
    if (file == nullptr) return std::unexpected(system_error("create", path, errno));
    return write_and_close(file, path, text, false);
  }
  const std::filesystem::path directory = target.parent_path();
  TemporaryFile temporary;
  // Created with 0666 less the umask, as a plain create would be; a file
  // replaced passes its own bits on.
  const int descriptor = temporary.create((directory / fmt::format(".{}.", target.filename().string())).string());
  if (descriptor < 0) return std::unexpected(system_error("create", path, errno));
  if (exists && ::fchmod(descriptor, status.st_mode & 07777) != 0) {
    const int error = errno;
    ::close(descriptor);
    return std::unexpected(system_error("create", path, error));
  }
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(descriptor);
    return std::unexpected(system_error("create", path, error));
  }
  OXU_TRY(write_and_close(file, path, text, true));
  if (::rename(temporary.path(), target.c_str()) != 0) {
    return std::unexpected(system_error("replace", path, errno));
  }
  temporary.keep();
  sync_directory(directory);
  return {};
}

}  // namespace oxu::toolkit
