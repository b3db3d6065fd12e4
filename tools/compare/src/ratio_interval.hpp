#pragma once
// How far the geometric mean of the time ratios can be trusted: a 95 %
// confidence interval around it.
//
// Scheduling times are noisy (another job on the core, the cache, the
// clock), and the noise of one phase says little about another, so the
// per-phase log ratios are taken as a sample of the change: with n >= 2
// ratios the interval is exp(mean ± t(0.975, n - 1) · s / √n) over their
// logarithms, s their sample standard deviation (Student's t, since n is
// often small). A single ratio has no spread to read, so its interval is
// the one its own timed runs allow: from the fastest current run against
// the slowest baseline run to the slowest current against the fastest
// baseline. A zero ratio (a phase that took no measurable time in the
// current run) leaves the interval unknown.

#include <optional>
#include <vector>

namespace oxu::compare {

struct RatioInterval {
  double low = 0;
  double high = 0;
};

// One phase's time ratio with the extremes its timed runs allow.
struct TimedRatio {
  double ratio = 0;  // median after / median before
  double lowest = 0;  // fastest after / slowest before
  double highest = 0;  // slowest after / fastest before
};

// The two-sided 95 % quantile of Student's t with `degrees` degrees of
// freedom (at least 1).
[[nodiscard]] double student_t_975(unsigned degrees);

// The interval of the geometric mean of `ratios`; none when it is empty or
// holds a ratio that is not positive.
[[nodiscard]] std::optional<RatioInterval> geometric_mean_interval(const std::vector<TimedRatio>& ratios);

}  // namespace oxu::compare
