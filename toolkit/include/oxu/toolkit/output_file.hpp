#pragma once
// Files the tools write: whole or absent, written only once their whole text
// is ready, and never over the snapshot they were made from.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "oxu/toolkit/error_report.hpp"

namespace oxu::toolkit {

// Fails when `path` names the same file as `snapshot`, however either is
// spelled: writing there would destroy the input. A path that does not
// exist yet passes.
[[nodiscard]] std::expected<void, ToolError> check_not_snapshot(const std::filesystem::path& snapshot,
                                                                const std::string& path);

// Writes `text` to `path` whole or not at all: into a temporary file beside
// the target (".NAME.XXXXXX"), flushed and synced, then renamed over it. A
// symbolic link at `path` is followed: the file it names is replaced, the
// link stays. The new file gets the permission bits a plain open for
// writing would leave: those of the file it replaces, else 0666 less the
// umask. On any failure, and when SIGINT, SIGTERM or SIGHUP ends the tool
// during the write, the temporary file is removed and the previous file is
// left as it was. A target that is there and not a regular file (a device
// such as /dev/null, a pipe) is written as a stream, never replaced.
// Errors: "create {path}", "write {path}" or "replace {path}" with the
// system's cause.
[[nodiscard]] std::expected<void, ToolError> write_file(const std::string& path, std::string_view text);

}  // namespace oxu::toolkit
