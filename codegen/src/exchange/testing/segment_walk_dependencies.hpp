#pragma once
// Test support: memory dependencies by the plain per-segment walk, the
// reference that the library's derivation must agree with exactly.
//
// Per tile the access boundaries cut memory into segments, each segment keeps
// its last writer and the readers since, and every access walks every segment
// it spans. Easy to check by eye; costs time and memory in proportion to the
// reads times the segments they span.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "oxu/codegen/pending_transfer.hpp"

namespace oxu::codegen::testing {

struct SegmentWalkAccess {
  std::size_t transfer = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // 64 bits: a span may end at 2^32
  bool write = false;
};

struct SegmentFrontier {
  std::optional<std::size_t> last_writer;
  std::vector<std::size_t> readers;  // since the last write
};

inline void segment_walk_tile(const std::vector<SegmentWalkAccess>& accesses,
                              std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
  std::vector<std::uint64_t> boundaries;
  for (const SegmentWalkAccess& access : accesses) {
    boundaries.push_back(access.start);
    boundaries.push_back(access.end);
  }
  std::sort(boundaries.begin(), boundaries.end());
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
  const auto position = [&](std::uint64_t value) {
    return static_cast<std::size_t>(std::lower_bound(boundaries.begin(), boundaries.end(), value) - boundaries.begin());
  };
  std::vector<SegmentFrontier> frontiers(boundaries.size());
  for (const SegmentWalkAccess& access : accesses) {
    const std::size_t t = access.transfer;
    for (std::size_t s = position(access.start); s < position(access.end); ++s) {
      SegmentFrontier& frontier = frontiers[s];
      if (frontier.last_writer && *frontier.last_writer != t) pairs.emplace_back(*frontier.last_writer, t);
      if (access.write) {
        for (const std::size_t reader : frontier.readers) {
          if (reader != t) pairs.emplace_back(reader, t);
        }
        frontier.readers.clear();
        frontier.last_writer = t;
      } else if (frontier.readers.empty() || frontier.readers.back() != t) {
        frontier.readers.push_back(t);
      }
    }
  }
}

// (earlier, later) pairs, ascending, without duplicates.
inline std::vector<std::pair<std::size_t, std::size_t>> segment_walk_dependencies(
    std::span<const PendingTransfer> pending, std::uint16_t tile_count) {
  std::vector<std::vector<SegmentWalkAccess>> accesses(tile_count);
  for (std::size_t t = 0; t < pending.size(); ++t) {
    const PendingTransfer& transfer = pending[t];
    const std::uint64_t bytes = 4 * static_cast<std::uint64_t>(transfer.words);
    for (const std::uint32_t address : transfer.source_addresses) {
      accesses[transfer.source].push_back(SegmentWalkAccess{t, address, address + bytes, false});
    }
    for (const auto& [tile, address] : transfer.destinations) {
      accesses[tile].push_back(SegmentWalkAccess{t, address, address + bytes, true});
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const std::vector<SegmentWalkAccess>& tile_accesses : accesses) segment_walk_tile(tile_accesses, pairs);
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

}  // namespace oxu::codegen::testing
