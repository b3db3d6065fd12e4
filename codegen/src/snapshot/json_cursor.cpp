#include "json_cursor.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>

namespace oxu::codegen::json {
namespace {

// Number of newlines in [begin, end).
std::uint64_t count_newlines(const unsigned char* begin, const unsigned char* end) {
  std::uint64_t count = 0;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  while (end - begin >= 16) {
    // Byte counters of 16 lanes, summed before they can wrap.
    __m128i lanes = _mm_setzero_si128();
    const std::ptrdiff_t blocks = std::min<std::ptrdiff_t>((end - begin) / 16, 255);
    for (std::ptrdiff_t i = 0; i < blocks; ++i, begin += 16) {
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin)), newline));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count +=
        static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; begin != end; ++begin) {
    count += *begin == '\n' ? 1 : 0;
  }
  return count;
}

// Moves `position` over the bytes [begin, end): a newline starts a new line
// at column 0, every other byte advances the column.
void advance_position(Position& position, const unsigned char* begin, const unsigned char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (size == 0) {
    return;
  }
  const void* last = ::memrchr(begin, '\n', size);
  if (last == nullptr) {
    position.column += size;
    return;
  }
  const auto* last_newline = static_cast<const unsigned char*>(last);
  position.line += count_newlines(begin, last_newline + 1);
  position.column = static_cast<std::uint64_t>(end - (last_newline + 1));
}

}  // namespace

bool Cursor::refill() {
  if (done_) {
    return false;
  }
  if (!source_.stable_chunks()) {
    // The next chunk may overwrite this one: count its lines now.
    advance_position(base_, chunk_, end);
    chunk_ = end;
  }
  const unsigned char* begin = nullptr;
  const unsigned char* stop = nullptr;
  if (!source_.next(begin, stop, os_error_)) {
    done_ = true;
    return false;
  }
  if (source_.stable_chunks()) {
    advance_position(base_, chunk_, end);
  }
  chunk_ = begin;
  cur = begin;
  end = stop;
  return true;
}

// Runs of white space (the indentation of pretty-printed JSON) are skipped 16
// bytes at a time.
int Cursor::skip_space() {
  for (;;) {
    while (cur != end) {
      const unsigned c = *cur;
      if (c > ' ' || !is_space(c)) {
        return static_cast<int>(c);
      }
      ++cur;
#if defined(__SSE2__)
      while (end - cur >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur));
        const __m128i space = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFU;
        if (other != 0) {
          cur += __builtin_ctz(other);
          return *cur;
        }
        cur += 16;
      }
#endif
    }
    if (!refill()) {
      return kEof;
    }
  }
}

Position Cursor::position() const {
  Position position = base_;
  advance_position(position, chunk_, cur);
  return position;
}

}  // namespace oxu::codegen::json
