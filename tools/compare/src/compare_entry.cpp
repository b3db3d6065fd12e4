/*
 * Runs oxu-compare: both run files are read and compared, the report is written in the chosen
 * format, and only then are new failures, refusals and gates judged, in that order. Each check
 * after the report returns its error with the report already written.
 */
#include "compare_entry.hpp"

#include "comparison.hpp"
#include "gates.hpp"
#include "oxu/exchange/result.hpp"
#include "reports.hpp"
#include "run_reader.hpp"

namespace oxu::compare {
namespace {

std::string report(const Comparison& comparison, ReportFormat format) {
  // Text breaks out to the shared return, so any value the switch does not name also gets the text
  // report.
  switch (format) {
    case ReportFormat::Markdown:
      return markdown_report(comparison);
    case ReportFormat::Json:
      return json_report(comparison);
    case ReportFormat::Text:
      break;
  }
  return text_report(comparison);
}

}  // namespace

std::expected<GateVerdicts, toolkit::ToolError> run_compare(const CompareArguments& arguments, toolkit::Output& out) {
  OXU_TRY_ASSIGN(const RunFile baseline, read_run_file(arguments.baseline));
  OXU_TRY_ASSIGN(const RunFile current, read_run_file(arguments.current));
  OXU_TRY_ASSIGN(const Comparison comparison, compare_runs(baseline, current));
  // Written before any check, so a run that fails or is refused still leaves its report.
  OXU_TRY(out.write_all(report(comparison, arguments.format)));
  // New failures take precedence: when both apply, the refusal is never reported.
  if (std::optional<std::string> failures = new_failures_error(comparison, arguments)) {
    return std::unexpected(toolkit::message_error(std::move(*failures)));
  }
  if (std::optional<std::string> refusal = gate_refusal(comparison, arguments)) {
    return std::unexpected(toolkit::message_error(std::move(*refusal)));
  }
  return judge_gates(comparison, arguments);
}

}  // namespace oxu::compare
