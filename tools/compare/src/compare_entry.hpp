#pragma once
// oxu-compare's run: both files read, matched, and the report written to
// the output; then the gates are judged on what was printed.

#include <expected>

#include "compare_cli.hpp"
#include "gates.hpp"
#include "oxu/toolkit/error_report.hpp"
#include "oxu/toolkit/output.hpp"

namespace oxu::compare {

// The report is written and flushed before the gates are judged; the result
// holds what the set gates judged, or the error of snapshots that fail anew
// or that kept the gates from judging (gates.hpp).
[[nodiscard]] std::expected<GateVerdicts, toolkit::ToolError> run_compare(const CompareArguments& arguments,
                                                                         toolkit::Output& out);

}  // namespace oxu::compare
