#pragma once
// The guard that keeps a tool from writing its output over the snapshot it
// reads.

#include <expected>
#include <filesystem>
#include <string>

#include "oxu/toolkit/error_report.hpp"

namespace oxu::toolkit {

// Fails when `path` names the same file as `snapshot`, however either is
// spelled: writing there would destroy the input. A path that does not
// exist yet passes.
[[nodiscard]] std::expected<void, ToolError> check_not_snapshot(const std::filesystem::path& snapshot,
                                                                const std::string& path);

}  // namespace oxu::toolkit
