/*
 * Validates a schedule problem's transfers and builds their pending form. check_transfer applies
 * every per-transfer rule in a fixed order and yields the Paired64 partner tile.
 * pending_from_transfer reuses it, copies the fields and precomputes the memory elements the
 * source spans cover. check_problem_transfers only validates, while pending_from_problem builds
 * the list; both stop at the first transfer that fails.
 */
#include "oxu/codegen/pending_transfer.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include <fmt/format.h>

#include "oxu/exchange/result.hpp"
#include "oxu/exchange/topology.hpp"

namespace oxu::codegen {
namespace {

// One past the last byte of a span must not pass 2^32.
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

// The sum is taken in 64 bits so it cannot wrap. Address 0xFFFFFFF0 with 4 words ends exactly at
// 2^32 and fits; with 5 words it does not.
bool span_fits(std::uint32_t address, std::uint32_t words) {
  return std::uint64_t{address} + 4 * std::uint64_t{words} <= kAddressSpaceEnd;
}

// Paired64 items are 8-byte aligned; every other width is 4-byte aligned.
std::uint32_t alignment_of(ExchangeItemWidth width) { return width == ExchangeItemWidth::Paired64 ? 8 : 4; }

// Every per-transfer check, in order; on success, the transfer's partner
// tile when it is a Paired64 transfer.
std::expected<std::optional<std::uint16_t>, ExchangeLoweringError> check_transfer(
    const ExchangeScheduleTransfer& transfer, std::uint32_t phase, std::size_t t, std::uint16_t tile_count) {
  const auto invalid = [&](std::string detail) {
    return std::unexpected(
        ExchangeLoweringError::invalid_snapshot(fmt::format("phase {} transfer {} {}", phase, t, detail)));
  };
  const bool paired = transfer.width == ExchangeItemWidth::Paired64;
  const std::uint32_t alignment = alignment_of(transfer.width);

  // The checks run in this order, so a transfer that breaks several rules reports the earliest
  // one.
  if (transfer.source >= tile_count) {
    return invalid(fmt::format("has source tile {} outside 0..{}", transfer.source, tile_count));
  }
  if (transfer.words < 1 || transfer.words > kMaxTransferWords) {
    return invalid(fmt::format("has invalid word count {}", transfer.words));
  }
  // A paired payload needs an even word count of at least kMinPairedWords.
  if (paired && (transfer.words < kMinPairedWords || transfer.words % 2 != 0)) {
    return invalid(fmt::format("has invalid {}-word paired payload", transfer.words));
  }
  if (transfer.source_addresses.empty()) return invalid("has no source addresses");
  for (const std::uint32_t address : transfer.source_addresses) {
    if (address % alignment != 0) return invalid(fmt::format("has unaligned source address {:#x}", address));
    // An address whose span runs past the address space is reported as overflow, not as an invalid
    // snapshot.
    if (!span_fits(address, transfer.words)) return std::unexpected(ExchangeLoweringError::overflow());
  }
  if (transfer.destinations.empty()) return invalid("has no destinations");

  // Tiles named so far: a short list for few destinations, a mark per tile
  // for many.
  constexpr std::size_t kScannedDestinations = 16;
  exchange::SmallVector<std::uint16_t, kScannedDestinations> seen_list;
  std::vector<bool> seen_marks;
  // Per-tile marks are allocated only above 16 destinations; below that, seen_before scans the
  // short list. Either way, it both tests and records the tile.
  if (transfer.destinations.size() > kScannedDestinations) seen_marks.resize(tile_count, false);
  const auto seen_before = [&](std::uint16_t tile) {
    if (seen_marks.empty()) {
      const bool seen = std::find(seen_list.begin(), seen_list.end(), tile) != seen_list.end();
      seen_list.push_back(tile);
      return seen;
    }
    const bool seen = seen_marks[tile];
    seen_marks[tile] = true;
    return seen;
  };
  for (const ExchangeScheduleDestination& destination : transfer.destinations) {
    const auto invalid_tile = [&] { return invalid(fmt::format("has invalid destination tile {}", destination.tile)); };
    if (destination.tile >= tile_count) return invalid_tile();
    // The source may also be a destination only for Word32 transfers with more than one
    // destination, and only when no source span shares a memory element with the destination span.
    if (destination.tile == transfer.source) {
      // A loopback copy is a Word32 multicast into memory its own payload does not occupy.
      const bool loopback_allowed =
          !paired && transfer.destinations.size() > 1 &&
          std::none_of(transfer.source_addresses.begin(), transfer.source_addresses.end(),
                       [&](std::uint32_t source_address) {
                         return spans_share_effective_memory_element(source_address, transfer.words,
                                                                     destination.address, transfer.words);
                       });
      if (!loopback_allowed) return invalid_tile();
    }
    // Each tile may be named as a destination at most once.
    if (seen_before(destination.tile)) return invalid_tile();
    if (destination.address % alignment != 0) {
      return invalid(fmt::format("has unaligned destination address {:#x}", destination.address));
    }
    if (!span_fits(destination.address, transfer.words)) return std::unexpected(ExchangeLoweringError::overflow());
  }
  // The index must fit the 32-bit PendingTransfer::index.
  if (t > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(ExchangeLoweringError::overflow());

  if (!paired) return std::optional<std::uint16_t>{};
  // The topology is built once, on the first paired transfer, and reused; a failure of
  // paired_logical is passed back to the caller.
  static const exchange::Topology m72 = exchange::Topology::m72();
  OXU_TRY_ASSIGN(const std::uint16_t partner, m72.paired_logical(transfer.source));
  return std::optional<std::uint16_t>{partner};
}

// Checks one snapshot transfer and builds its pending form.
std::expected<PendingTransfer, ExchangeLoweringError> pending_from_transfer(const ExchangeScheduleTransfer& transfer,
                                                                            std::uint32_t phase, std::size_t t,
                                                                            std::uint16_t tile_count) {
  OXU_TRY_ASSIGN(const std::optional<std::uint16_t> partner, check_transfer(transfer, phase, t, tile_count));
  PendingTransfer pending;
  pending.destinations.reserve(transfer.destinations.size());
  for (const ExchangeScheduleDestination& destination : transfer.destinations) {
    pending.destinations.emplace_back(destination.tile, destination.address);
  }
  pending.source_addresses = transfer.source_addresses;
  pending.paired_tile = partner;
  // Cannot truncate, because check_transfer rejects indices above 2^32 - 1.
  pending.index = static_cast<std::uint32_t>(t);
  pending.origin_tag = 0;
  pending.words = transfer.words;
  pending.source = transfer.source;
  pending.width = transfer.width;
  // This must run after source_addresses and words are set, because it reads both.
  pending.refresh_source_elements();
  return pending;
}

}  // namespace

void PendingTransfer::refresh_source_elements() {
  // Iterations mostly read the same few elements, so the list is sorted and
  // made unique whenever it has doubled since the last time: its memory
  // follows the distinct elements, not the number of source addresses.
  std::vector<ExchangeMemoryElement> elements;
  // After a compaction leaves 3000 elements, the next one happens at max(4096, 6000) = 6000
  // elements.
  std::size_t compact_at = 4096;
  const auto compact = [&] {
    std::sort(elements.begin(), elements.end());
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  };
  for (const std::uint32_t address : source_addresses) {
    const MemoryElements span = span_memory_elements(address, words);
    elements.insert(elements.end(), span.begin(), span.end());
    if (elements.size() >= compact_at) {
      compact();
      compact_at = std::max<std::size_t>(4096, 2 * elements.size());
    }
  }
  // The final compaction keeps the result sorted and unique even when the threshold was never
  // reached.
  compact();
  elements.shrink_to_fit();
  source_elements = std::move(elements);
}

// The list is the source, then the partner, then the destinations as listed. A loopback
// destination repeats the source tile.
std::vector<std::uint16_t> PendingTransfer::tiles() const {
  std::vector<std::uint16_t> out;
  out.reserve(destinations.size() + 2);
  out.push_back(source);
  if (paired_tile) out.push_back(*paired_tile);
  for (const auto& [tile, address] : destinations) out.push_back(tile);
  return out;
}

// A Paired64 transfer with an even word count moves words / 2 items (6 words make 3 items);
// otherwise each word is one item.
std::uint32_t item_count(ExchangeItemWidth width, std::uint32_t words) {
  return width == ExchangeItemWidth::Paired64 && words % 2 == 0 ? words / 2 : words;
}

std::expected<void, ExchangeLoweringError> check_problem_transfers(const ExchangeScheduleProblem& problem,
                                                                   std::uint16_t tile_count) {
  for (std::size_t t = 0; t < problem.transfers.size(); ++t) {
    // Only validates, building nothing, and returns the first transfer's error.
    OXU_TRY(check_transfer(problem.transfers[t], problem.phase, t, tile_count));
  }
  return {};
}

std::expected<std::vector<PendingTransfer>, ExchangeLoweringError> pending_from_problem(
    const ExchangeScheduleProblem& problem, std::uint16_t tile_count) {
  std::vector<PendingTransfer> pending;
  pending.reserve(problem.transfers.size());
  for (std::size_t t = 0; t < problem.transfers.size(); ++t) {
    OXU_TRY_ASSIGN(auto transfer, pending_from_transfer(problem.transfers[t], problem.phase, t, tile_count));
    pending.push_back(std::move(transfer));
  }
  return pending;
}

}  // namespace oxu::codegen
