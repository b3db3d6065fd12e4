#pragma once
// What oxu-explore does once its command line is read: explore the selected
// phases (one line each on standard output, the order file when asked) or
// replay an order file.

#include <cstdio>
#include <expected>

#include "explore_cli.hpp"
#include "oxu/toolkit/error_report.hpp"

namespace oxu::explore {

// `progress`, when not null, receives a progress line now and then while a
// phase is searched (the terminal on standard error).
[[nodiscard]] std::expected<void, toolkit::ToolError> run_explore(const ExploreArguments& arguments,
                                                                  std::FILE* standard_output, std::FILE* progress);

}  // namespace oxu::explore
