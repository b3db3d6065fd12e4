#pragma once
// The regression gates: conditions under which a finished comparison ends
// with status 1. A longer horizon fails only under
// --fail-on-horizon-regression; scheduling time only under
// --fail-on-time-ratio, when the 95 % interval of the geometric mean time
// ratio (ratio_interval.hpp), widened by the drift of whole runs
// (--time-drift: the interval over phases cannot see a whole run that was
// faster or slower), lies wholly above the limit. An interval that
// straddles the limit is inconclusive: a warning, not a failure.
//
// Whatever gate is set, a snapshot that replayed in the baseline and that
// the bench failed in the current run fails the run, --allow-missing or
// not: a scheduler change that breaks a snapshot is a regression of its own.
//
// A gate never passes by accident: before judging, the comparison must
// have compared something, the runs must have scheduled with the same
// settings (unless --allow-settings-mismatch), the current run must have
// every phase of the baseline and cover the same snapshots (unless
// --allow-missing), and the time gate needs repeated timings (unless
// --allow-single-sample). When one of these fails, the gates are not judged
// and the run ends with its error.

#include <optional>
#include <string>
#include <vector>

#include "compare_cli.hpp"
#include "comparison.hpp"

namespace oxu::compare {

// The error of snapshots that replayed in the baseline and fail in the
// current run, when a gate is set and there are any; nullopt otherwise.
[[nodiscard]] std::optional<std::string> new_failures_error(const Comparison& comparison,
                                                            const CompareArguments& arguments);

// The message of the first reason, in the order above, why the set gates
// cannot judge this comparison; nullopt when they can or when no gate is set.
[[nodiscard]] std::optional<std::string> gate_refusal(const Comparison& comparison, const CompareArguments& arguments);

// What the set gates judged: one line for standard error per gate (the time
// gate first), and whether any failed.
struct GateVerdicts {
  std::vector<std::string> lines{};
  bool failed = false;

  friend bool operator==(const GateVerdicts&, const GateVerdicts&) = default;
};

[[nodiscard]] GateVerdicts judge_gates(const Comparison& comparison, const CompareArguments& arguments);

}  // namespace oxu::compare
