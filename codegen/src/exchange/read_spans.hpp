#pragma once
// The bytes a transfer reads on its source tile, as the fewest byte spans.
//
// A transfer reads `words` words at each of its source addresses, one per
// Repeat iteration, and iterations often read the same or neighbouring
// words: a snapshot may list millions of addresses that cover a few
// thousand bytes. The memory dependencies look only at which bytes a
// transfer reads (and a transfer never follows itself), so the covered
// bytes as sorted, disjoint spans that do not touch give the same
// dependencies as one read per address, at a size that follows the bytes
// rather than the list.

#include <cstdint>
#include <span>
#include <vector>

namespace oxu::codegen {

// Bytes [start, end); the end is computed in 64 bits, as a span may end at 2^32.
struct ByteSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// The bytes [a, a + bytes) of every address a, as sorted spans, none
// touching the next; nothing when `bytes` is 0. Works through the addresses
// in sorted chunks, so that its memory follows the result plus one chunk,
// not the number of addresses.
[[nodiscard]] std::vector<ByteSpan> merged_read_spans(std::span<const std::uint32_t> addresses, std::uint64_t bytes);

}  // namespace oxu::codegen
