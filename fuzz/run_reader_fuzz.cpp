// Arbitrary bytes through oxu-compare's reader of oxu-tests output and, when
// they read, through the comparison, the three reports and the gates. The
// bytes before the first NUL are the baseline and those after it the current
// run (without a NUL, the input is compared with itself). Nothing may crash,
// hang or leak on any input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compare_cli.hpp"
#include "comparison.hpp"
#include "gates.hpp"
#include "reports.hpp"
#include "run_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view baseline_text = input.substr(0, split);
  const std::string_view current_text = split == std::string_view::npos ? input : input.substr(split + 1);
  const auto baseline = oxu::compare::read_run_text("baseline", baseline_text);
  const auto current = oxu::compare::read_run_text("current", current_text);
  if (!baseline || !current) return 0;
  const auto comparison = oxu::compare::compare_runs(*baseline, *current);
  if (!comparison) return 0;
  (void)oxu::compare::text_report(*comparison);
  (void)oxu::compare::markdown_report(*comparison);
  (void)oxu::compare::json_report(*comparison);
  const oxu::compare::CompareArguments arguments{
      .fail_on_horizon_regression = true,
      .fail_on_time_ratio = oxu::compare::TimeRatioLimit{.value = 1.05, .text = "1.05"}};
  (void)oxu::compare::new_failures_error(*comparison, arguments);
  (void)oxu::compare::gate_refusal(*comparison, arguments);
  (void)oxu::compare::judge_gates(*comparison, arguments);
  return 0;
}
