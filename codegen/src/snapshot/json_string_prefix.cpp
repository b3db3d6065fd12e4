/*
 * Keeps the start of a decoded string, counting code points rather than bytes against the limit.
 * The first code point past the limit sets the cut flag, and every later call is then ignored.
 */
#include "json_string_prefix.hpp"

#include <cstring>

namespace oxu::codegen::json {

void StringPrefix::append(const unsigned char* begin, const unsigned char* end) {
  if (cut_) {
    return;
  }
  auto count = static_cast<std::size_t>(end - begin);
  // With a limit of 64 and 60 kept, a run of 10 keeps 4 and marks the string cut.
  if (count > limit_ - code_points_) {
    count = limit_ - code_points_;
    cut_ = true;
  }
  std::memcpy(bytes_.data() + size_, begin, count);
  size_ += count;
  code_points_ += count;
}

void StringPrefix::push(unsigned char byte) {
  if (cut_) {
    return;
  }
  const bool continuation = (byte & 0xC0U) == 0x80U;
  if (!continuation) {
    // Only lead bytes are counted, so the continuation bytes of a kept code point are never
    // refused.
    if (code_points_ == limit_) {
      cut_ = true;
      return;
    }
    ++code_points_;
  }
  // Only a malformed sequence, which fails the string, could overrun.
  if (size_ < bytes_.size()) {
    bytes_[size_++] = static_cast<char>(byte);
  }
}

}  // namespace oxu::codegen::json
