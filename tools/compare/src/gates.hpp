#pragma once
// The regression gates: conditions under which a finished comparison ends
// with status 1. A longer horizon fails only under
// --fail-on-horizon-regression; scheduling time only under
// --fail-on-time-ratio, against the geometric mean of the time ratios.
//
// A gate never passes by accident: before judging, the comparison must
// have compared something, the current run must have every phase of the
// baseline and cover the same snapshots (unless --allow-missing), and the
// time gate needs repeated timings (unless --allow-single-sample). When one
// of these fails, the gates are not judged and the run ends with its error.

#include <optional>
#include <string>
#include <vector>

#include "compare_cli.hpp"
#include "comparison.hpp"

namespace oxu::compare {

// The message of the first reason, in the order above, why the set gates
// cannot judge this comparison; nullopt when they can or when no gate is set.
[[nodiscard]] std::optional<std::string> gate_refusal(const Comparison& comparison, const CompareArguments& arguments);

// One line for standard error per gate that fired, the horizon gate last;
// empty when the comparison passes.
[[nodiscard]] std::vector<std::string> fired_gates(const Comparison& comparison, const CompareArguments& arguments);

}  // namespace oxu::compare
