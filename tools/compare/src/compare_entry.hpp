#pragma once
// oxu-compare's run: both files read, matched, and the report written to
// the output; then the gates are judged on what was printed.

#include <expected>
#include <string>
#include <vector>

#include "compare_cli.hpp"
#include "oxu/toolkit/error_report.hpp"
#include "oxu/toolkit/output.hpp"

namespace oxu::compare {

// The report is written and flushed before the gates are judged; the result
// holds the lines of the gates that fired, or the error that kept the gates
// from judging (gates.hpp).
[[nodiscard]] std::expected<std::vector<std::string>, toolkit::ToolError> run_compare(const CompareArguments& arguments,
                                                                                     toolkit::Output& out);

}  // namespace oxu::compare
