#pragma once
// The temporary file of one write in progress, and the process's list of
// them that the ending signals (SIGINT, SIGTERM, SIGHUP) clean up.

#include <string>

namespace oxu::toolkit {

struct TemporarySlot;

// Claims a place in the list and, for the first write in progress, installs
// the handler that removes every listed file and then ends the process with
// the signal (a signal the process ignores stays ignored). Removing the
// object removes its file unless kept, and the last one restores the
// handling the process had.
class TemporaryFile {
 public:
  TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // Creates a new file named `prefix` and six random letters or digits,
  // with O_CREAT | O_EXCL (never an existing file) and mode 0666 less the
  // umask. Returns its descriptor for writing, or -1 with errno set (EAGAIN
  // when every place in the list is taken).
  int create(const std::string& prefix);

  // The path of the file made; valid after a successful create().
  [[nodiscard]] const char* path() const;

  // The file now has the target's name: nothing to remove.
  void keep();

 private:
  TemporarySlot* slot_ = nullptr;
};

}  // namespace oxu::toolkit
