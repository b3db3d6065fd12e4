#pragma once
// The bench's entry: load, validate and select the snapshot's phases, print
// the header, replay every selected phase and print the total line.

#include <expected>

#include "cli.hpp"
#include "oxu/toolkit/error_report.hpp"
#include "oxu/toolkit/output.hpp"

namespace oxu::bench {

// Runs the bench for parsed arguments, writing results to `out`. Lines
// already written stay written when an error ends the run; a line that
// cannot be written is the run's error.
[[nodiscard]] std::expected<void, toolkit::ToolError> run_bench(const Arguments& arguments, toolkit::Output& out);

}  // namespace oxu::bench
