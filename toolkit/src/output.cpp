#include "oxu/toolkit/output.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace oxu::toolkit {
namespace {

// The error of the call that just failed; EIO when the stream set none
// (stdio only promises errno for the underlying write).
int last_error() { return errno != 0 ? errno : EIO; }

}  // namespace

ToolError output_error(std::string_view destination, int error_number) {
  return ToolError{fmt::format("write {}", destination), {os_error_text(error_number)}};
}

std::expected<void, ToolError> Output::write(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::ferror(file_)) {
    return std::unexpected(output_error(destination_, last_error()));
  }
  return {};
}

std::expected<void, ToolError> Output::flush() {
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) return std::unexpected(output_error(destination_, last_error()));
  return {};
}

std::expected<void, ToolError> Output::write_all(std::string_view text) {
  if (auto written = write(text); !written) return written;
  return flush();
}

}  // namespace oxu::toolkit
