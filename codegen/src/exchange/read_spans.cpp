#include "read_spans.hpp"

#include <algorithm>
#include <cstddef>

namespace oxu::codegen {
namespace {

// Adds `span` to sorted, non-touching `spans` whose last start is at most
// span.start, joining it to the last one when they meet.
void append_joined(std::vector<ByteSpan>& spans, const ByteSpan& span) {
  if (!spans.empty() && span.start <= spans.back().end) {
    spans.back().end = std::max(spans.back().end, span.end);
  } else {
    spans.push_back(span);
  }
}

constexpr std::size_t kMinimumChunk = std::size_t{1} << 16;

}  // namespace

std::vector<ByteSpan> merged_read_spans(std::span<const std::uint32_t> addresses, std::uint64_t bytes) {
  std::vector<ByteSpan> merged;
  if (bytes == 0) return merged;
  std::vector<std::uint32_t> chunk;
  std::vector<ByteSpan> joined;
  for (std::size_t next = 0; next < addresses.size();) {
    // A chunk at least twice the spans so far keeps the merges linear in
    // the addresses overall.
    const std::size_t size = std::min(addresses.size() - next, std::max(kMinimumChunk, 2 * merged.size()));
    chunk.assign(addresses.begin() + static_cast<std::ptrdiff_t>(next),
                 addresses.begin() + static_cast<std::ptrdiff_t>(next + size));
    next += size;
    std::sort(chunk.begin(), chunk.end());
    chunk.erase(std::unique(chunk.begin(), chunk.end()), chunk.end());
    // The chunk's spans and the spans so far, merged in start order.
    joined.clear();
    auto kept = merged.begin();
    for (const std::uint32_t address : chunk) {
      const ByteSpan span{address, address + bytes};
      for (; kept != merged.end() && kept->start <= span.start; ++kept) append_joined(joined, *kept);
      append_joined(joined, span);
    }
    for (; kept != merged.end(); ++kept) append_joined(joined, *kept);
    merged.swap(joined);
  }
  merged.shrink_to_fit();
  return merged;
}

}  // namespace oxu::codegen
