#pragma once
// Files the tools write: whole or absent, written only once their whole text
// is ready.

#include <expected>
#include <string>
#include <string_view>

#include "oxu/toolkit/error_report.hpp"

namespace oxu::toolkit {

// Writes `text` to `path` whole or not at all: into a temporary file beside
// the target (".NAME.XXXXXX", created anew, never an existing file), flushed
// and synced, then renamed over it. A symbolic link at `path` is followed:
// the file it names is replaced, the link stays. The new file gets the
// permission bits a plain open for writing would leave: those of the file it
// replaces, else 0666 less the umask (or what the folder's default access
// list gives).
//
// Replacing makes a new file under the old name, so two things of the old
// file do not carry over: its other hard links, which keep naming the old
// content (only `path` gets the new one), and its owner and group, which
// become the writer's. That is what keeps the write whole or absent; writing
// into the old file in place would not.
//
// On any failure, and when SIGINT, SIGTERM or SIGHUP ends the tool during
// the write, the temporary file is removed and the previous file is left as
// it was. A target that is there and not a regular file (a device such as
// /dev/null, a pipe) is written as a stream, never replaced.
//
// Safe to call from several threads at once, also for different files in
// the same folder. While a write is in progress the three signals above are
// handled by the writer (a handler the process had set up is restored when
// the last write ends; a signal the process ignores stays ignored); at most
// 64 writes can be in progress at once, a further one fails with "create".
//
// Errors: "create {path}", "write {path}" or "replace {path}" with the
// system's cause.
[[nodiscard]] std::expected<void, ToolError> write_file(const std::string& path, std::string_view text);

}  // namespace oxu::toolkit
