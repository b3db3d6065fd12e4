/*
 * Loads a schedule snapshot from a file, then validates and trims it, then picks the requested
 * phases. load_snapshot opens the file and hands the descriptor to the codegen reader, closing it
 * on every return. load_valid_snapshot adds validation and the optional first-iteration trim.
 * select_phases works on a loaded snapshot and checks the requested IDs against it.
 */
#include "oxu/toolkit/snapshot_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "oxu/codegen/snapshot_reader.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::toolkit {

using codegen::ExchangeScheduleProblem;
using codegen::ExchangeScheduleSnapshot;

namespace {

// Closes a descriptor when the reading is over, whatever its outcome.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { ::close(fd_); }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<ExchangeScheduleSnapshot, ToolError> load_snapshot(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ToolError{fmt::format("open {}", path.native()), {os_error_text(errno)}});
  // Wrapped only after open succeeded, so the destructor never closes -1; the descriptor stays
  // open until this function returns, after the reader is done with it.
  const FileDescriptor file(fd);
  auto snapshot = codegen::read_snapshot_fd(file.get());
  if (!snapshot) {
    return std::unexpected(ToolError{fmt::format("parse {}", path.native()), {snapshot.error().display()}});
  }
  return std::move(*snapshot);
}

std::expected<ExchangeScheduleSnapshot, ToolError> load_valid_snapshot(const std::filesystem::path& path,
                                                                        bool first_iteration_only) {
  OXU_TRY_ASSIGN(ExchangeScheduleSnapshot snapshot, load_snapshot(path));
  // Validation runs before keep_first_iterations, so the whole snapshot is checked, not only the
  // part that is kept.
  if (auto valid = snapshot.validate(); !valid) return std::unexpected(message_error(valid.error().message()));
  if (first_iteration_only) snapshot.keep_first_iterations();
  return snapshot;
}

// The requested IDs are checked against a sorted index of the snapshot's
// phase IDs, so a long --phase list costs a binary search per ID rather than
// a scan of the snapshot per ID.
std::expected<SelectedPhases, ToolError> select_phases(const ExchangeScheduleSnapshot& snapshot,
                                                        const std::vector<std::uint32_t>& requested) {
  const std::set<std::uint32_t> wanted(requested.begin(), requested.end());
  // A set drops repeats, so a smaller size means a duplicate: the request 3, 5, 3 gives a set of
  // two for three IDs.
  if (wanted.size() < requested.size()) return std::unexpected(message_error("--phase contains a duplicate phase ID"));
  std::vector<std::uint32_t> present;
  present.reserve(snapshot.phases.size());
  for (const ExchangeScheduleProblem& phase : snapshot.phases) present.push_back(phase.phase);
  std::sort(present.begin(), present.end());
  // Every requested ID is checked before anything is selected; the set is ordered, so the smallest
  // missing ID is the one reported.
  for (const std::uint32_t id : wanted) {
    if (!std::binary_search(present.begin(), present.end(), id)) {
      return std::unexpected(message_error(fmt::format("snapshot does not contain phase {}", id)));
    }
  }
  SelectedPhases selected;
  for (const ExchangeScheduleProblem& phase : snapshot.phases) {
    // An empty request selects every phase; the result follows the snapshot's order, not the order
    // of the request.
    if (wanted.empty() || wanted.contains(phase.phase)) selected.emplace_back(phase);
  }
  return selected;
}

}  // namespace oxu::toolkit
