#pragma once
// Standard output (or another stream) as the tools write it.
//
// Every write and every flush is checked: output that cannot be delivered
// (a full disk, a closed descriptor, a reader that has gone) ends the run
// through the error path instead of being reported as success. Formatting
// goes through a reused buffer, so printing reports errors as values and
// never throws on a failed write.

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "oxu/toolkit/error_report.hpp"

namespace oxu::toolkit {

class Output {
 public:
  // `destination` names the stream in errors: "write {destination}".
  explicit Output(std::FILE* file, std::string destination = "standard output")
      : file_(file), destination_(std::move(destination)) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Hands `text` to the stream's buffer; a failure the stream already knows
  // of is reported here, the rest by flush.
  [[nodiscard]] std::expected<void, ToolError> write(std::string_view text);

  template <typename... Args>
  [[nodiscard]] std::expected<void, ToolError> print(fmt::format_string<Args...> format, Args&&... args) {
    buffer_.clear();
    fmt::format_to(std::back_inserter(buffer_), format, std::forward<Args>(args)...);
    return write(std::string_view(buffer_.data(), buffer_.size()));
  }

  // Delivers everything written so far.
  [[nodiscard]] std::expected<void, ToolError> flush();

  // Writes `text` and delivers it: a whole document or message at once.
  [[nodiscard]] std::expected<void, ToolError> write_all(std::string_view text);

 private:
  std::FILE* file_;
  std::string destination_;
  fmt::memory_buffer buffer_;
};

// "write {destination}" caused by the system error `error_number`.
[[nodiscard]] ToolError output_error(std::string_view destination, int error_number);

}  // namespace oxu::toolkit
