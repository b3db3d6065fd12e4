/*
 * Computes the repair's ranks from a flat copy of the phase's transfers. The constructor turns
 * each pending transfer into one RepairTransfer record and appends its destinations to one shared
 * array, so a rank reads a single record and a contiguous slice. repair_static_key keeps only the
 * fields that never change. repair_ready adds the start, continuity and endpoint work read from
 * the tile model. RepairGroup::best starts from a group's statically top ready member and may swap
 * it for a ready member of the same bucket that continues a destination tile's last receive.
 */
#include "repair_model.hpp"

#include <algorithm>
#include <cmath>

namespace oxu::codegen::order {
namespace {

// A width of 0 is treated as 1, so there is no division by zero; for example, position 7 with
// width 3 falls in bucket 2.
std::size_t bucket_of(std::size_t position, std::size_t bucket_width) {
  return position / std::max<std::size_t>(1, bucket_width);
}

}  // namespace

// Fields where smaller is better compare b against a, so a greater result always ranks better: a
// start of 5 beats a start of 9. Two ranks are equal only when every field, the index included,
// matches.
std::strong_ordering operator<=>(const RepairReady& a, const RepairReady& b) {
  if (const auto c = b.earliest_start <=> a.earliest_start; c != 0) return c;
  if (const auto c = b.bucket <=> a.bucket; c != 0) return c;
  if (const auto c = a.continuity <=> b.continuity; c != 0) return c;
  if (const auto c = a.in_neighborhood <=> b.in_neighborhood; c != 0) return c;
  if (const auto c = a.endpoint_work <=> b.endpoint_work; c != 0) return c;
  if (const auto c = b.position <=> a.position; c != 0) return c;
  return b.transfer <=> a.transfer;
}

// `positions` and `in_neighborhood` are read by transfer index and must cover all of `pending`.
// Records are pushed in index order, so transfers[t] belongs to pending[t].
RepairState::RepairState(std::span<const PendingTransfer> pending_transfers, std::span<const std::size_t> positions,
                         const std::vector<bool>& in_neighborhood, std::size_t bucket_width, std::uint16_t tile_count)
    : pending(pending_transfers), tiles(tile_count) {
  transfers.reserve(pending.size());
  for (std::size_t t = 0; t < pending.size(); ++t) {
    const PendingTransfer& transfer = pending[t];
    RepairTransfer record;
    record.position = positions[t];
    record.bucket = bucket_of(positions[t], bucket_width);
    // Set to the array's size before this transfer's destinations are appended, so destinations_of
    // returns exactly this transfer's slice.
    record.first_destination = destinations.size();
    record.destination_count = static_cast<std::uint32_t>(transfer.destinations.size());
    record.source = transfer.source;
    record.partner = partner_in_phase(transfer, tile_count);
    record.in_neighborhood = in_neighborhood[t];
    transfers.push_back(record);
    destinations.insert(destinations.end(), transfer.destinations.begin(), transfer.destinations.end());
  }
}

// The start, continuity and work stay 0, so this key depends only on the record and never changes
// as the tile model moves on; that is why an ordered set can hold it as its sort key.
RepairReady repair_static_key(std::size_t transfer, const RepairState& state) {
  const RepairTransfer& record = state.transfers[transfer];
  RepairReady key;
  key.bucket = record.bucket;
  key.in_neighborhood = record.in_neighborhood;
  key.position = record.position;
  key.transfer = transfer;
  return key;
}

RepairReady repair_ready(std::size_t transfer, const RepairState& state) {
  const RepairTransfer& record = state.transfers[transfer];
  RepairReady ready = repair_static_key(transfer, state);
  const RepairTileState& source = state.tiles[record.source];
  // The start is the latest free cycle among all endpoints: the transmit side of the source and
  // partner, and the receive side of each destination. With send_free 10 and 12 and receive_free 8
  // and 15, the start is 15.
  ready.earliest_start = source.send_free;
  ready.endpoint_work = source.tile_work;
  if (record.partner) {
    ready.earliest_start = std::max(ready.earliest_start, state.tiles[*record.partner].send_free);
    ready.endpoint_work += state.tiles[*record.partner].tile_work;
  }
  for (const auto& [tile, address] : state.destinations_of(transfer)) {
    const RepairTileState& destination = state.tiles[tile];
    ready.earliest_start = std::max(ready.earliest_start, destination.receive_free);
    // An empty last_receive_end never equals an address, so a tile that has not yet received
    // anything adds no continuity.
    if (destination.last_receive_end == address) ++ready.continuity;
    ready.endpoint_work += destination.tile_work;
  }
  return ready;
}

std::optional<RepairReady> RepairGroup::best(const RepairState& state) const {
  if (ready.empty()) return std::nullopt;
  // The set is ordered by std::greater, so begin() holds the best static key.
  const std::size_t top = ready.begin()->transfer;
  RepairReady best = repair_ready(top, state);
  // A continuation candidate must be ready; with the top the only ready
  // member, the one candidate there can be is the top itself, which ranks
  // the same.
  if (ready.size() == 1) return best;
  // For each destination tile of the top that has a recorded receive end, this binary search looks
  // for members that write exactly there. It relies on members_by_destination being sorted by
  // destination.
  for (const auto& [tile, address] : state.destinations_of(top)) {
    const std::optional<std::uint32_t> last_end = state.tiles[tile].last_receive_end;
    if (!last_end) continue;
    const std::pair<std::uint16_t, std::uint32_t> destination{tile, *last_end};
    const auto continuing =
        std::lower_bound(members_by_destination.begin(), members_by_destination.end(), destination,
                         [](const DestinationMembers& entry, const auto& key) { return entry.destination < key; });
    if (continuing == members_by_destination.end() || continuing->destination != destination) continue;
    for (const std::size_t member : continuing->members) {
      // Only the top's bucket is searched, so a continuation never jumps ahead a bucket. Readiness
      // is checked through the static key because a listed member need not be ready.
      if (state.transfers[member].bucket != best.bucket) continue;
      if (!ready.contains(repair_static_key(member, state))) continue;
      const RepairReady candidate = repair_ready(member, state);
      // The >= lets a candidate that ties replace best; when the top itself is a candidate, it
      // ranks equal to best and changes nothing.
      if (candidate >= best) best = candidate;
    }
  }
  return best;
}

// Division is used instead of root * root so the checks cannot overflow. For 10, sqrt gives 3; 3
// <= 10 / 3 holds and 4 <= 10 / 4 fails, so the result is 3. For 0, both loops are skipped and the
// result is 0.
std::size_t floor_sqrt(std::size_t value) {
  auto root = static_cast<std::size_t>(std::sqrt(static_cast<double>(value)));
  // The floating-point root can be off by one either way for large values.
  while (root > 0 && root > value / root) --root;
  while ((root + 1) <= value / (root + 1)) ++root;
  return root;
}

}  // namespace oxu::codegen::order
