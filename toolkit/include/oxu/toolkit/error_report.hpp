#pragma once
// The tools' one error value and its report on standard error.
//
// A ToolError is a message with an optional chain of causes: file errors
// carry a context line ("open {}", "parse {}") as the message and the
// system's or the reader's text as the cause; every other error is a bare
// message.

#include <string>
#include <vector>

namespace oxu::toolkit {

struct ToolError {
  std::string message;
  std::vector<std::string> causes;  // outermost first
};

// "Error: {message}\n", then, when there are causes, a blank line,
// "Caused by:" and the causes: a single one indented by four spaces, several
// numbered from 0 in a five-column field.
[[nodiscard]] std::string render_error_report(const ToolError& error);

// A bare message, without causes.
[[nodiscard]] ToolError message_error(std::string message);

// The operating system's text for an error number followed by
// " (os error N)", the form every system cause takes.
[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace oxu::toolkit
