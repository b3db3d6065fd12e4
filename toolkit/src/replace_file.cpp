#include "oxu/toolkit/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/output.hpp"

namespace oxu::toolkit {
namespace {

// Links followed at most, as the system does before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
// The signals that end a tool while it writes; the temporary file goes with
// them.
constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};
// Set to any value, the writer stops itself (SIGSTOP) once the temporary
// file is whole, before it replaces the target: a test can then end it at
// exactly that point.
constexpr const char* kStopBeforeRenameVariable = "OXU_TEST_STOP_BEFORE_RENAME";

// The temporary file of the write in progress, for the signal handlers.
std::array<char, 4096> g_temporary{};
volatile std::sig_atomic_t g_temporary_exists = 0;

extern "C" void remove_temporary_and_end(int signal_number) {
  if (g_temporary_exists != 0) ::unlink(g_temporary.data());
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Removes the temporary file when a write fails or a signal ends the tool,
// and restores the signals' previous handling when the write is over.
class TemporaryFile {
 public:
  // A signal the tool was started to ignore (under nohup, say) stays
  // ignored.
  TemporaryFile() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler == SIG_IGN) continue;
      struct sigaction action{};
      action.sa_handler = remove_temporary_and_end;
      sigemptyset(&action.sa_mask);
      ::sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    remove();
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }

  // Creates the file from `pattern` (mkstemp's, ending in XXXXXX); the
  // signals wait while it is made and named, so none can leave it behind.
  // Returns its descriptor, or -1 with errno set.
  int create(std::string pattern) {
    if (pattern.size() >= g_temporary.size()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    sigset_t blocked{};
    sigset_t before{};
    sigemptyset(&blocked);
    for (const int signal_number : kEndingSignals) sigaddset(&blocked, signal_number);
    ::sigprocmask(SIG_BLOCK, &blocked, &before);
    const int descriptor = ::mkstemp(pattern.data());
    const int error = errno;
    if (descriptor >= 0) {
      std::memcpy(g_temporary.data(), pattern.c_str(), pattern.size() + 1);
      g_temporary_exists = 1;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return descriptor;
  }

  [[nodiscard]] const char* path() const { return g_temporary.data(); }

  // The file now has the target's name: nothing to remove.
  void keep() { g_temporary_exists = 0; }

 private:
  void remove() {
    if (g_temporary_exists == 0) return;
    ::unlink(g_temporary.data());
    g_temporary_exists = 0;
  }

  std::array<struct sigaction, kEndingSignals.size()> previous_{};
};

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

// The permission bits a plain create gives a new file: 0666 less the umask.
mode_t created_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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
  const std::string pattern =
      (directory / fmt::format(".{}.", target.filename().string())).string() + "XXXXXX";
  TemporaryFile temporary;
  const int descriptor = temporary.create(pattern);
  if (descriptor < 0) return std::unexpected(system_error("create", path, errno));
  // The permission bits a plain open for writing leaves: those of the file
  // replaced, else those of a new file.
  if (::fchmod(descriptor, exists ? status.st_mode & 07777 : created_file_mode()) != 0) {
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
  if (std::getenv(kStopBeforeRenameVariable) != nullptr) std::raise(SIGSTOP);
  if (::rename(temporary.path(), target.c_str()) != 0) {
    return std::unexpected(system_error("replace", path, errno));
  }
  temporary.keep();
  sync_directory(directory);
  return {};
}

}  // namespace oxu::toolkit
