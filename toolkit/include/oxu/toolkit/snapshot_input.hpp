#pragma once
// The snapshot as the tools take it in: read from a file, validated, reduced
// to first iterations on request, and the requested phases selected. The
// bench and its companion tools share these steps, so that they accept and
// reject exactly the same inputs with the same reports.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <vector>

#include "oxu/toolkit/error_report.hpp"
#include "oxu/codegen/snapshot.hpp"

namespace oxu::toolkit {

using SelectedPhases = std::vector<std::reference_wrapper<const codegen::ExchangeScheduleProblem>>;

// Reads and parses a snapshot file: "open {path}" or "parse {path}" with the
// system's or the reader's text as the cause.
[[nodiscard]] std::expected<codegen::ExchangeScheduleSnapshot, ToolError> load_snapshot(
    const std::filesystem::path& path);

// Loads and validates the snapshot, keeping only first iterations when
// `first_iteration_only` is set.
[[nodiscard]] std::expected<codegen::ExchangeScheduleSnapshot, ToolError> load_valid_snapshot(
    const std::filesystem::path& path, bool first_iteration_only);

// The phases to run, in snapshot order: every phase when `requested` is
// empty, otherwise those whose IDs it lists. A repeated or absent ID is an
// error.
[[nodiscard]] std::expected<SelectedPhases, ToolError> select_phases(const codegen::ExchangeScheduleSnapshot& snapshot,
                                                                      const std::vector<std::uint32_t>& requested);

}  // namespace oxu::toolkit
