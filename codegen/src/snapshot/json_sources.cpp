/*
 * Hands chunks to the cursor: TextSource gives its whole text as one chunk on the first call, and
 * FdSource refills its buffer with one read() per call.
 */
#include "json_sources.hpp"

#include <unistd.h>

#include <cerrno>

namespace oxu::codegen::json {

bool TextSource::next(const unsigned char*& begin, const unsigned char*& end) {
  // An empty text yields no chunk, so it reads as end of input at once.
  if (taken_ || text_.empty()) {
    return false;
  }
  taken_ = true;
  begin = reinterpret_cast<const unsigned char*>(text_.data());
  end = begin + text_.size();
  return true;
}

bool FdSource::next(const unsigned char*& begin, const unsigned char*& end) {
  for (;;) {
    const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
    if (count > 0) {
      begin = buffer_.data();
      end = begin + count;
      return true;
    }
    if (count == 0) {
      return false;
    }
    // An interrupted read is retried; any other failure ends the input and keeps errno for
    // os_error().
    if (errno != EINTR) {
      os_error_ = errno;
      return false;
    }
  }
}

}  // namespace oxu::codegen::json
