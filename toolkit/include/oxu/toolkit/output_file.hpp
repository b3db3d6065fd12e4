#pragma once
// Files the tools write: created only once their whole text is ready, and
// never over the snapshot they were made from.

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

// Creates (or truncates) the file and writes `text`; "create {path}" or
// "write {path}" with the system's cause on failure.
[[nodiscard]] std::expected<void, ToolError> write_file(const std::string& path, std::string_view text);

}  // namespace oxu::toolkit
