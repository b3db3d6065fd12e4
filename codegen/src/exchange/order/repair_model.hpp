#pragma once
// The critical-neighbourhood repair's model, apart from its public entry
// points (critical_neighborhood_order.hpp): the rank of a ready transfer,
// the per-tile time model, and the groups of ready transfers with equal
// endpoints. The repair and its tests use them.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "oxu/codegen/pending_transfer.hpp"

namespace oxu::codegen::order {

// The rank of one ready transfer in the repair. A greater value ranks
// better: earlier start, earlier bucket, more continued receive addresses,
// neighbourhood members, more endpoint work, earlier position, smaller index,
// compared in that order.
struct RepairReady {
  std::uint32_t earliest_start = 0;  // in the repair's time model
  std::size_t bucket = 0;            // position / bucket width
  std::size_t continuity = 0;        // destinations that continue their tile's last receive
  bool in_neighborhood = false;
  std::uint64_t endpoint_work = 0;  // remaining items of the transfer's tiles, added up
  std::size_t position = 0;         // in the current order
  std::size_t transfer = 0;

  friend bool operator==(const RepairReady&, const RepairReady&) = default;
  friend std::strong_ordering operator<=>(const RepairReady& a, const RepairReady& b);
};

// The repair's model of one tile.
struct RepairTileState {
  std::uint32_t send_free = 0;                    // cycle at which the transmit side is free
  std::uint32_t receive_free = 0;                 // cycle at which the receive side is free
  std::optional<std::uint32_t> last_receive_end;  // byte address after the last words received
  std::uint64_t tile_work = 0;                    // items still to move through the tile
  friend bool operator==(const RepairTileState&, const RepairTileState&) = default;
};

// What a rank reads of one transfer, in one record: the repair computes
// ranks many times per placement, and the pending transfer keeps these
// fields apart (its destinations in a heap block of their own).
struct RepairTransfer {
  std::size_t position = 0;  // in the current order
  std::size_t bucket = 0;    // position / bucket width
  std::size_t first_destination = 0;  // in RepairState::destinations
  std::uint32_t destination_count = 0;
  std::uint16_t source = 0;
  std::optional<std::uint16_t> partner;  // the paired tile, when it lies in the phase
  bool in_neighborhood = false;
};

// Everything the ranks are computed from.
struct RepairState {
  // `positions` and `in_neighborhood` are per transfer of `pending`; the
  // tile model starts idle with no work.
  RepairState(std::span<const PendingTransfer> pending, std::span<const std::size_t> positions,
              const std::vector<bool>& in_neighborhood, std::size_t bucket_width, std::uint16_t tile_count);

  // The destinations of `transfer`, as listed.
  [[nodiscard]] std::span<const std::pair<std::uint16_t, std::uint32_t>> destinations_of(std::size_t transfer) const {
    const RepairTransfer& record = transfers[transfer];
    return {destinations.data() + record.first_destination, record.destination_count};
  }

  std::span<const PendingTransfer> pending;
  std::vector<RepairTransfer> transfers;                           // per transfer
  std::vector<std::pair<std::uint16_t, std::uint32_t>> destinations;  // of every transfer, in turn
  std::vector<RepairTileState> tiles;                              // per logical tile
};

// The full rank of `transfer` in the current state.
[[nodiscard]] RepairReady repair_ready(std::size_t transfer, const RepairState& state);

// The largest r with r * r <= value: the neighbourhood reach of a tile's
// list and the bucket width of the repair's position buckets.
[[nodiscard]] std::size_t floor_sqrt(std::size_t value);

// The static key of `transfer`: its rank with the start, the continuity and
// the endpoint work left at 0, which orders by bucket, then neighbourhood
// members first, then position, then index.
[[nodiscard]] RepairReady repair_static_key(std::size_t transfer, const RepairState& state);

// The members of a repair group that write one destination (tile,
// address), ascending by index.
struct DestinationMembers {
  std::pair<std::uint16_t, std::uint32_t> destination;
  std::vector<std::size_t> members;
  friend bool operator==(const DestinationMembers&, const DestinationMembers&) = default;
};

// The ready transfers that share one endpoint signature (source, paired
// tile, sorted destination tiles).
struct RepairGroup {
  std::set<RepairReady, std::greater<>> ready;  // static keys, best first
  // Sorted by destination, each destination once.
  std::vector<DestinationMembers> members_by_destination;

  // The statically first ready member, or a ready member of its bucket that
  // writes exactly where one of its destination tiles last stopped
  // receiving, whichever ranks higher; nothing when no member is ready.
  [[nodiscard]] std::optional<RepairReady> best(const RepairState& state) const;
};

}  // namespace oxu::codegen::order
