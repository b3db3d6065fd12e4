/*
 * Builds a phase's greedy schedule by repeatedly appending the most urgent ready transfer to the
 * schedule. A transfer becomes ready once every memory-dependency predecessor is placed.
 * TransferScheduler keeps ready transfers in a quaternary heap whose keys pack a ready cycle, an
 * endpoint work and the transfer index, and recomputes a stored key from the tiles' current
 * readiness when taking the head. Each placement raises its successors' requested start to its end
 * cycle and, when any transfer is multicast, lowers the remaining work of its tiles.
 * materialize_greedy_schedule_impl picks the key packing, runs the scheduler once and takes the
 * horizon from the builder's event cycles.
 */
#include "oxu/codegen/greedy_scheduler.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <vector>

#include "oxu/codegen/memory_hazards.hpp"
#include "oxu/exchange/assertion.hpp"
#include "oxu/exchange/result.hpp"
#include "lazy_ready_queue.hpp"
#include "quaternary_heap.hpp"
#include "ready_groups.hpp"
#include "ready_key.hpp"
#include "ready_transfer.hpp"
#include "transfer_tiles.hpp"

namespace oxu::codegen {
namespace {

// The remaining items of every tile at the start: each transfer's items,
// once for each of its tiles.
std::vector<std::uint64_t> initial_tile_work(const PhaseContext& context, const TransferTiles& tiles) {
  std::vector<std::uint64_t> work(context.tile_count, 0);
  for (std::size_t t = 0; t < context.pending.size(); ++t) {
    const std::uint32_t items = item_count(context.pending[t].width, context.pending[t].words);
    // A tile counts the items of every transfer it is an endpoint of; a tile sending 8 items in
    // one transfer and receiving 4 in another starts with 12.
    for (const std::uint16_t tile : tiles.all(t)) work[tile] += items;
  }
  return work;
}

// The remaining items of the transfer's tiles, added up.
std::uint64_t endpoint_work_of(const TransferTiles& tiles, std::span<const std::uint64_t> tile_work, std::size_t t) {
  // Sums the remaining items of the transfer's tiles, so a transfer whose tiles still have more
  // work pending gets a larger endpoint work.
  std::uint64_t work = 0;
  for (const std::uint16_t tile : tiles.all(t)) work += tile_work[tile];
  return work;
}

// `Keys` packs the queue's order: ReadyKeys in general, FixedWorkKeys when
// no transfer has several destinations (the endpoint work never changes).
template <typename Keys>
class TransferScheduler {
 public:
  using Key = typename Keys::Key;

  TransferScheduler(const PhaseContext& context, MaterializedSchedule& schedule, TransferTiles tiles,
                    std::vector<std::uint64_t> tile_work, bool multicast, Keys keys)
      : context_(context),
        schedule_(schedule),
        keys_(std::move(keys)),
        tiles_(std::move(tiles)),
        tile_work_(std::move(tile_work)),
        remaining_predecessors_(context.pending.size(), 0),
        ready_cycles_(context.pending.size(), 0),
        multicast_(multicast) {}

  std::expected<void, ExchangeLoweringError> run(AlignmentValidation validation) {
    const auto& pending = context_.pending;
    std::optional<PhaseDependencies> derived;
    dependencies_ = &PhaseDependencies::shared_or_derived(context_.dependencies, pending, context_.tile_count, derived);
    // Each count is decremented as a predecessor is placed; the transfer is pushed once it reaches
    // zero.
    for (std::size_t t = 0; t < pending.size(); ++t) remaining_predecessors_[t] = dependencies_->predecessors(t).size();
    ready_.reserve(pending.size());
    for (std::size_t t = 0; t < pending.size(); ++t) {
      // Only transfers without predecessors start ready, and they ask for offset 0.
      if (remaining_predecessors_[t] == 0) push_ready(t, 0);
    }
    // The initially ready transfers leave the heap and are grouped; only each group's head goes
    // back, and a group's next member enters the heap only once the member before it is taken.
    groups_.emplace(ready_.take_all(), pending, keys_);
    for (const Key& head : groups_->heads()) ready_.push(head);

    std::vector<TileFrontier> frontiers(context_.tile_count);
    // Rebuilds a stored key from the present state: the ready estimate, and the endpoint work
    // recomputed only with multicast, since otherwise it never changes.
    const auto current = [&](const Key& stored) {
      const std::size_t t = keys_.transfer(stored);
      return keys_.pack(ready_estimate(t), multicast_ ? endpoint_work(t) : keys_.endpoint_work(stored), t);
    };
    while (!ready_.empty()) {
      const Key head = take_fresh_head(ready_, current);
      const std::size_t t = keys_.transfer(head);
      if (const std::optional<Key> next = groups_->member_after(t)) {
        // The next group member is pushed with the taken head's ready cycle and its own stored
        // endpoint work.
        ready_.push(keys_.pack(keys_.ready_cycle(head), keys_.endpoint_work(*next), keys_.transfer(*next)));
      }

      // The request is the transfer's ready cycle, the latest end cycle of its predecessors or 0;
      // a failed append ends the whole run with its error.
      OXU_TRY_ASSIGN(const std::uint32_t end_cycle,
                     schedule_.append(context_, t, ready_cycles_[t], validation, frontiers));
      if (multicast_) {
        const std::uint64_t items = items_of(pending[t]);
        // The min keeps the unsigned subtraction from wrapping below zero.
        for (const std::uint16_t tile : tiles_.all(t)) tile_work_[tile] -= std::min(tile_work_[tile], items);
      }
      // A successor asks for no offset before its predecessors' end cycles:
      // premise (D) of the phase's lower bound (phase_lower_bound.cpp).
      for (const std::size_t successor : dependencies_->successors(t)) {
        // Several predecessors each raise the request; the last to end decides it.
        ready_cycles_[successor] = std::max(ready_cycles_[successor], end_cycle);
        if (--remaining_predecessors_[successor] == 0) push_ready(successor, ready_cycles_[successor]);
      }
    }
    return {};
  }

 private:
  static std::uint32_t items_of(const PendingTransfer& transfer) { return item_count(transfer.width, transfer.words); }

  std::uint64_t endpoint_work(std::size_t t) const { return endpoint_work_of(tiles_, tile_work_, t); }

  // No earlier than the request, any sender's send readiness or any receiver's receive readiness;
  // request 10, a sender ready at 14 and a receiver at 12 give 14.
  std::uint32_t ready_estimate(std::size_t t) const {
    const auto& tile_ready = schedule_.tile_ready;
    std::uint32_t estimate = ready_cycles_[t];
    for (const std::uint16_t tile : tiles_.senders(t)) estimate = std::max(estimate, tile_ready[tile].send);
    for (const std::uint16_t tile : tiles_.receivers(t)) estimate = std::max(estimate, tile_ready[tile].receive);
    return estimate;
  }

  void push_ready(std::size_t t, std::uint32_t ready_cycle) {
    ready_.push(keys_.pack(ready_cycle, endpoint_work(t), t));
  }

  const PhaseContext& context_;
  MaterializedSchedule& schedule_;
  Keys keys_;
  TransferTiles tiles_;
  std::vector<std::uint64_t> tile_work_;
  const PhaseDependencies* dependencies_ = nullptr;
  std::vector<std::size_t> remaining_predecessors_;
  std::vector<std::uint32_t> ready_cycles_;
  QuaternaryHeap<Key> ready_;
  std::optional<ReadyGroups<Keys>> groups_;  // of the initially ready transfers
  bool multicast_ = false;
};

}  // namespace

// Ties fall through, in order, to more endpoint work, more destinations, more items, then the
// lower source tile and lower transfer index, so distinct transfers never compare equal.
bool operator<(const ReadyTransfer& a, const ReadyTransfer& b) {
  // Each field compares so that the more urgent value is the greater.
  if (a.ready_cycle != b.ready_cycle) return a.ready_cycle > b.ready_cycle;
  if (a.endpoint_work != b.endpoint_work) return a.endpoint_work < b.endpoint_work;
  if (a.destination_count != b.destination_count) return a.destination_count < b.destination_count;
  if (a.items != b.items) return a.items < b.items;
  if (a.source != b.source) return a.source > b.source;
  return a.transfer > b.transfer;
}

bool ready_queue_needs_rebuild(std::size_t entries, std::size_t stale_heads) {
  // Queues of at most 127 entries are never rebuilt; for 1000 entries, floor(log2) is 9, so 111
  // stale heads (999) do not trigger a rebuild but 112 (1008) do.
  if (entries <= 127) return false;
  const auto log2_entries = static_cast<std::size_t>(std::bit_width(entries) - 1);
  return stale_heads * log2_entries >= entries;
}

std::expected<MaterializedSchedule, ExchangeLoweringError> materialize_greedy_schedule_impl(
    const PhaseContext& context, AlignmentValidation validation) {
  // Transfer indices go into u32 fields of the schedule (and of the queue's
  // keys); a phase beyond that cannot be placed.
  if (context.pending.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ExchangeLoweringError::overflow());
  }
  MaterializedSchedule schedule = MaterializedSchedule::create(context.tile_count, context.pending);
  schedule.offset_validation = validation;
  TransferTiles tiles(context.pending, context.tile_count);
  std::vector<std::uint64_t> tile_work = initial_tile_work(context, tiles);
  // One transfer with several destinations is enough to make endpoint work change during
  // placement, which needs the general ReadyKeys.
  const bool multicast = std::any_of(context.pending.begin(), context.pending.end(),
                                     [](const PendingTransfer& transfer) { return transfer.destinations.size() > 1; });
  if (multicast) {
    TransferScheduler<ReadyKeys> scheduler(context, schedule, std::move(tiles), std::move(tile_work), true,
                                           ReadyKeys(context.pending));
    OXU_TRY(scheduler.run(validation));
  } else {
    // Without multicast the tile work is never decremented, so each transfer's endpoint work is
    // computed once here and fixed into the keys.
    std::vector<std::uint64_t> work(context.pending.size(), 0);
    for (std::size_t t = 0; t < work.size(); ++t) work[t] = endpoint_work_of(tiles, tile_work, t);
    FixedWorkKeys keys(context.pending, std::move(work));
    TransferScheduler<FixedWorkKeys> scheduler(context, schedule, std::move(tiles), std::move(tile_work), false,
                                               std::move(keys));
    OXU_TRY(scheduler.run(validation));
  }
  // The horizon is read only after every transfer has been appended.
  schedule.horizon = schedule.builder.event_cycles();
  return schedule;
}

}  // namespace oxu::codegen
