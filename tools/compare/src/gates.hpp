#pragma once
// The regression gates: conditions under which a finished comparison ends
// with status 1. A longer horizon fails only under
// --fail-on-horizon-regression; scheduling time only under
// --fail-on-time-ratio, against the geometric mean of the time ratios.

#include <string>
#include <vector>

#include "compare_cli.hpp"
#include "comparison.hpp"

namespace oxu::compare {

// One line for standard error per gate that fired, the horizon gate last;
// empty when the comparison passes.
[[nodiscard]] std::vector<std::string> fired_gates(const Comparison& comparison, const CompareArguments& arguments);

}  // namespace oxu::compare
