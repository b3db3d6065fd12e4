/*
 * Renders a ToolError as report text. The report opens with an "Error:" line holding the message.
 * With one cause, a "Caused by:" block follows with that cause indented. With several, each cause
 * is numbered from 0, with the index right-aligned. The file also builds errors that have no
 * causes, and text for an OS error number.
 */
#include "oxu/toolkit/error_report.hpp"

#include <cstring>

#include <fmt/format.h>

namespace oxu::toolkit {

std::string render_error_report(const ToolError& error) {
  std::string report = fmt::format("Error: {}\n", error.message);
  if (error.causes.empty()) return report;
  report += "\nCaused by:\n";
  if (error.causes.size() == 1) {
    report += fmt::format("    {}\n", error.causes.front());
    return report;
  }
  for (std::size_t i = 0; i < error.causes.size(); ++i) report += fmt::format("{:>5}: {}\n", i, error.causes[i]);
  return report;
}

ToolError message_error(std::string message) { return ToolError{std::move(message), {}}; }

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

}  // namespace oxu::toolkit
