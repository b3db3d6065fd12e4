#pragma once
// oxu-explore --replay: the orders of an order file placed again, checked
// like a search result, and their recorded horizons confirmed. The records
// placed, and their checks, are toolkit::select_orders's, as for
// oxu-trace --order.
//
// By default one line per phase: phase=… transfers=… horizonCycles=…
// replay=PASS. With --bench-lines, the replay prints what oxu-tests prints
// for the schedules instead (a header, one metrics line per phase, the total
// time), so that oxu-compare can set an explored run beside a production
// one; its timings are those of one placement and one check.

#include <cstdio>
#include <expected>

#include "explore_cli.hpp"
#include "oxu/toolkit/error_report.hpp"

namespace oxu::explore {

[[nodiscard]] std::expected<void, toolkit::ToolError> replay_orders(const ExploreArguments& arguments,
                                                                    std::FILE* standard_output);

}  // namespace oxu::explore
