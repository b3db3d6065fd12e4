#pragma once
// Two notions of "transfers with the same endpoints", side by side on
// purpose. Both compare the source, then the Paired64 partner; they differ
// in the destination tiles.
//
// - Listed: the destination tiles in the order the transfer lists them. The
//   greedy scheduler groups its initially ready transfers this way: members
//   of a group are interchangeable for its queue.
// - Sorted: the destination tiles as a sorted list (a tile named twice stays
//   twice). The critical-neighbourhood repair groups transfers this way: its
//   time model sees only which tiles a transfer occupies.
//
// Each heuristic is defined with its own notion, and the schedules depend on
// it: neither may be "fixed" into the other.

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "oxu/codegen/pending_transfer.hpp"

namespace oxu::codegen {

// Listed: whether x's endpoints order before y's (source, partner, then the
// destination tiles lexicographically in listed order). Two transfers have
// the same listed endpoints when neither orders before the other.
[[nodiscard]] inline bool listed_endpoints_before(const PendingTransfer& x, const PendingTransfer& y) {
  if (x.source != y.source) return x.source < y.source;
  if (x.paired_tile != y.paired_tile) return x.paired_tile < y.paired_tile;
  return std::lexicographical_compare(x.destinations.begin(), x.destinations.end(), y.destinations.begin(),
                                      y.destinations.end(),
                                      [](const auto& d, const auto& e) { return d.first < e.first; });
}

// Sorted: the endpoints as a value, ordered and compared as a whole.
struct SortedEndpoints {
  std::uint16_t source = 0;
  std::optional<std::uint16_t> paired_tile;
  std::vector<std::uint16_t> destinations;  // ascending, duplicates kept
  friend auto operator<=>(const SortedEndpoints&, const SortedEndpoints&) = default;
};

[[nodiscard]] inline SortedEndpoints sorted_endpoints_of(const PendingTransfer& transfer) {
  SortedEndpoints endpoints{transfer.source, transfer.paired_tile, {}};
  endpoints.destinations.reserve(transfer.destinations.size());
  for (const auto& [tile, address] : transfer.destinations) endpoints.destinations.push_back(tile);
  std::sort(endpoints.destinations.begin(), endpoints.destinations.end());
  return endpoints;
}

}  // namespace oxu::codegen
