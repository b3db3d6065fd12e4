#include "gates.hpp"

#include <fmt/format.h>

namespace oxu::compare {

std::vector<std::string> fired_gates(const Comparison& comparison, const CompareArguments& arguments) {
  std::vector<std::string> lines;
  const Summary& summary = comparison.summary;
  if (arguments.fail_on_time_ratio && summary.time_ratio.mean &&
      *summary.time_ratio.mean > arguments.fail_on_time_ratio->value) {
    lines.push_back(fmt::format("Time regression: the geometric mean time ratio {:.4f} exceeds {}",
                                *summary.time_ratio.mean, arguments.fail_on_time_ratio->text));
  }
  if (arguments.fail_on_horizon_regression && summary.worse > 0) {
    lines.push_back(fmt::format("Horizon regression: {} of {} matched phase{} got longer", summary.worse,
                                comparison.phases.size(), comparison.phases.size() == 1 ? "" : "s"));
  }
  return lines;
}

}  // namespace oxu::compare
