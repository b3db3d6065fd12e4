#include "oxu/codegen/memory_hazards.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "last_writers.hpp"
#include "live_reads.hpp"
#include "oxu/exchange/assertion.hpp"
#include "read_spans.hpp"

namespace oxu::codegen {
namespace {

// One byte range that one transfer reads or writes on one tile. The end is
// computed in 64 bits: a span may end exactly at 2^32.
struct TransferAccess {
  std::size_t transfer = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool write = false;
};

std::size_t boundary_position(const std::vector<std::uint64_t>& boundaries, std::uint64_t value, const char* message) {
  const auto found = std::lower_bound(boundaries.begin(), boundaries.end(), value);
  internal_assert(found != boundaries.end() && *found == value, message);
  return static_cast<std::size_t>(found - boundaries.begin());
}

// One access list per tile, each in transfer order, the reads of a transfer
// before its writes: a transfer that writes what it reads on its own tile
// reads the old contents.
std::vector<std::vector<TransferAccess>> tile_accesses(std::span<const PendingTransfer> pending,
                                                       std::uint16_t tile_count) {
  std::vector<std::vector<TransferAccess>> accesses(tile_count);
  for (std::size_t t = 0; t < pending.size(); ++t) {
    const PendingTransfer& transfer = pending[t];
    const std::uint64_t bytes = 4 * static_cast<std::uint64_t>(transfer.words);
    internal_assert(transfer.source < tile_count, "transfer source tile is below the tile count");
    // Its reads as the bytes they cover: the same dependencies, from one
    // access per span rather than one per Repeat iteration.
    for (const ByteSpan& span : merged_read_spans(transfer.source_addresses, bytes)) {
      accesses[transfer.source].push_back(TransferAccess{t, span.start, span.end, false});
    }
    for (const auto& [tile, address] : transfer.destinations) {
      internal_assert(tile < tile_count, "transfer destination tile is below the tile count");
      accesses[tile].push_back(TransferAccess{t, address, address + bytes, true});
    }
  }
  return accesses;
}

// What the accesses of one tile have done so far, reused from tile to tile.
struct TileHazards {
  std::vector<std::uint64_t> boundaries;
  LastWriters writers;
  LiveReads reads;
  std::vector<std::size_t> predecessors;
};

// Every access is cut at the start and end of every other access of its
// tile, so that two accesses either share whole segments or none.
void collect_boundaries(const std::vector<TransferAccess>& accesses, std::vector<std::uint64_t>& boundaries) {
  boundaries.clear();
  for (const TransferAccess& access : accesses) {
    boundaries.push_back(access.start);
    boundaries.push_back(access.end);
  }
  std::sort(boundaries.begin(), boundaries.end());
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
}

// Appends (earlier, later) for every earlier transfer that one of the tile's
// accesses must follow: any access follows the last writer of each byte it
// touches, and a write also follows every read of each of its bytes since
// that byte was last written. Reads never order reads, and a transfer never
// follows itself.
void append_tile_dependencies(const std::vector<TransferAccess>& accesses, TileHazards& hazards,
                              std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
  collect_boundaries(accesses, hazards.boundaries);
  const std::size_t segments = hazards.boundaries.size() - 1;
  hazards.writers.reset(segments);
  hazards.reads.reset(segments);
  std::vector<std::size_t>& predecessors = hazards.predecessors;
  for (const TransferAccess& access : accesses) {
    const std::size_t first = boundary_position(hazards.boundaries, access.start, "access start is a boundary");
    const std::size_t end = boundary_position(hazards.boundaries, access.end, "access end is a boundary");
    // An empty access touches no byte.
    if (first == end) continue;
    const std::size_t t = access.transfer;
    predecessors.clear();
    if (access.write) {
      hazards.writers.overwrite(first, end, t, predecessors);
      hazards.reads.overwrite(first, end, predecessors);
    } else {
      hazards.writers.collect(first, end, predecessors);
      hazards.reads.add(first, end, t);
    }
    // An access meets the same predecessor in several places, and may meet
    // its own transfer; keep each other transfer once.
    std::erase(predecessors, t);
    std::sort(predecessors.begin(), predecessors.end());
    predecessors.erase(std::unique(predecessors.begin(), predecessors.end()), predecessors.end());
    for (const std::size_t earlier : predecessors) pairs.emplace_back(earlier, t);
  }
}

}  // namespace

void TileMemorySchedule::add_send(MemoryAccess access) {
  index_window(send_index_, access);
  sends_.push_back(std::move(access));
}

void TileMemorySchedule::add_receive(MemoryAccess access) {
  index_window(receive_index_, access);
  receives_.push_back(std::move(access));
}

std::uint32_t TileMemorySchedule::send_clash_delay(std::span<const ExchangeMemoryElement> elements,
                                                   std::uint32_t start_cycle, std::uint32_t end_cycle) const {
  return clash_delay(send_index_, elements, start_cycle, end_cycle);
}

std::uint32_t TileMemorySchedule::receive_clash_delay(std::span<const ExchangeMemoryElement> elements,
                                                      std::uint32_t start_cycle, std::uint32_t end_cycle) const {
  return clash_delay(receive_index_, elements, start_cycle, end_cycle);
}

void TileMemorySchedule::index_window(WindowIndex& index, const MemoryAccess& access) {
  const Step step{access.start_cycle, access.end_cycle};
  for (const ExchangeMemoryElement& element : access.elements) {
    auto slot = std::lower_bound(
        index.begin(), index.end(), element,
        [](const ElementWindows& entry, const ExchangeMemoryElement& key) { return entry.element < key; });
    if (slot == index.end() || slot->element != element) slot = index.insert(slot, ElementWindows{element, {}});
    std::vector<Step>& steps = slot->steps;

    // Redundant when a kept window starts no later and ends no earlier.
    const auto after = std::upper_bound(steps.begin(), steps.end(), step.start_cycle,
                                        [](std::uint32_t start, const Step& kept) { return start < kept.start_cycle; });
    if (after != steps.begin() && std::prev(after)->end_cycle >= step.end_cycle) continue;

    // The kept windows that start no earlier and end no later become
    // redundant; since ends rise with starts they form one run.
    const auto first = std::lower_bound(steps.begin(), steps.end(), step.start_cycle,
                                        [](const Step& kept, std::uint32_t start) { return kept.start_cycle < start; });
    auto last = first;
    while (last != steps.end() && last->end_cycle <= step.end_cycle) ++last;
    if (first == last) {
      steps.insert(first, step);
    } else {
      *first = step;
      steps.erase(std::next(first), last);
    }
  }
}

std::uint32_t TileMemorySchedule::clash_delay(const WindowIndex& index, std::span<const ExchangeMemoryElement> elements,
                                              std::uint32_t start_cycle, std::uint32_t end_cycle) {
  // A window overlaps [start_cycle, end_cycle) when it starts before
  // end_cycle and ends after start_cycle. Among the windows of an element
  // that start before end_cycle, the one with the largest end overlaps
  // exactly when any of them does, and its end is the one that counts.
  std::uint32_t delay = 0;
  for (const ExchangeMemoryElement& element : elements) {
    const auto slot = std::lower_bound(
        index.begin(), index.end(), element,
        [](const ElementWindows& entry, const ExchangeMemoryElement& key) { return entry.element < key; });
    if (slot == index.end() || slot->element != element) continue;
    const std::vector<Step>& steps = slot->steps;
    const auto beyond = std::lower_bound(steps.begin(), steps.end(), end_cycle,
                                         [](const Step& kept, std::uint32_t end) { return kept.start_cycle < end; });
    if (beyond == steps.begin()) continue;
    const std::uint32_t latest_end = std::prev(beyond)->end_cycle;
    if (latest_end > start_cycle) delay = std::max(delay, latest_end - start_cycle);
  }
  return delay;
}

MemoryDependencies memory_dependencies(std::span<const PendingTransfer> pending, std::uint16_t tile_count) {
  const auto pairs = memory_dependency_pairs(pending, tile_count);
  return MemoryDependencies(pairs.begin(), pairs.end());
}

std::vector<std::pair<std::size_t, std::size_t>> memory_dependency_pairs(std::span<const PendingTransfer> pending,
                                                                         std::uint16_t tile_count) {
  const std::vector<std::vector<TransferAccess>> accesses = tile_accesses(pending, tile_count);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  TileHazards hazards;
  for (const std::vector<TransferAccess>& accesses_of_tile : accesses) {
    if (!accesses_of_tile.empty()) append_tile_dependencies(accesses_of_tile, hazards, pairs);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

std::size_t receive_windows(const PendingTransfer& transfer, const exchange::PhaseTransferTiming& timing) {
  return std::min({transfer.destinations.size(), timing.receive_starts.size(), timing.receive_memory_ends.size()});
}

std::uint32_t memory_safe_transfer_offset(std::span<const TileMemorySchedule> memory, const PendingTransfer& transfer,
                                          const exchange::PhaseTransferTiming& timing) {
  internal_assert(transfer.source < memory.size(), "transfer source tile has a memory schedule");
  // The send reads the source elements: it must not overlap a write held on
  // the source tile.
  std::uint32_t delay =
      memory[transfer.source].receive_clash_delay(transfer.source_elements, timing.send_start, timing.send_memory_end);
  // Each receive writes its destination span: it must not overlap a read
  // held on the destination tile.
  const std::size_t windows = receive_windows(transfer, timing);
  for (std::size_t i = 0; i < windows; ++i) {
    const auto& [tile, address] = transfer.destinations[i];
    internal_assert(tile < memory.size(), "transfer destination tile has a memory schedule");
    const TileMemorySchedule& schedule = memory[tile];
    if (schedule.sends().empty()) continue;
    const MemoryElements elements = span_memory_elements(address, transfer.words);
    delay =
        std::max(delay, schedule.send_clash_delay(elements, timing.receive_starts[i], timing.receive_memory_ends[i]));
  }
  return delay;
}

}  // namespace oxu::codegen
