/*
 * Retries a failed operation on a path to learn why it fails: try_operation runs it once more, and
 * os_cause reports errno from that attempt or that it now succeeded.
 */
#include "os_cause.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "oxu/toolkit/error_report.hpp"

namespace oxu::corpus {
namespace {

constexpr mode_t kDirectoryMode = 0777;

// Whether mkdir succeeds on the first component of `path` that is not a
// directory (the whole path, component by component, each with its '/').
bool make_first_missing(const std::string& path) {
  // For "a/b/c" the prefixes "a/", "a/b/" and "a/b/c" are tried in turn. Directories are passed;
  // the first other prefix gets mkdir, which rmdir undoes on success. A path that is all
  // directories counts as success.
  std::size_t end = 0;
  while (end < path.size()) {
    const std::size_t slash = path.find('/', end);
    end = slash == std::string::npos ? path.size() : slash + 1;
    const std::string prefix = path.substr(0, end);
    struct stat status {};
    if (::stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
    if (::mkdir(prefix.c_str(), kDirectoryMode) != 0) return false;
    ::rmdir(prefix.c_str());
    return true;
  }
  return true;
}

bool try_operation(std::string_view operation, const std::string& path) {
  if (operation == "open") {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
  }
  if (operation == "chdir") return ::chdir(path.c_str()) == 0;
  if (operation == "mkdir") return make_first_missing(path);
  // stat, and any name not matched above, is tried as a stat.
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string os_cause(std::string_view operation, const std::string& path) {
  // errno is cleared before the retry, so a failed retry leaves its own error there.
  errno = 0;
  if (try_operation(operation, path)) return "the operation succeeded when tried again";
  return toolkit::os_error_text(errno);
}

}  // namespace oxu::corpus
