#include "oxu/codegen/phase_lower_bound.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "exclusive_resource_bound.hpp"
#include "oxu/codegen/memory_element.hpp"
#include "oxu/codegen/phase_dependencies.hpp"
#include "oxu/exchange/assertion.hpp"
#include "oxu/exchange/checked.hpp"
#include "oxu/exchange/result.hpp"
#include "relative_transfer_timing.hpp"

// What every schedule of a phase satisfies.
//
// A schedule places each transfer t once, at an offset o_t (the cycle of the
// Sync of its rows), through MaterializedSchedule::append, in an order that
// lists each transfer after its memory-dependency predecessors; its horizon
// H is the builder's event_cycles(), the largest tile horizon. With the
// relative timing of each transfer (relative_transfer_timing.hpp: o_t + a
// relative cycle is the absolute cycle in every schedule):
//
// (H)  H >= o_t + finish_t for every t. A tile's horizon is the largest end
//      of what was placed on it: the Return of a sender row (send memory
//      end), a receive window's end, and the hold of a Paired64 partner (the
//      send memory end again). finish_t is the largest of these for t.
// (D)  o_t >= 0, and o_t >= o_p + completion_p for each predecessor p of t.
//      Both placement paths (the greedy scheduler and
//      materialize_schedule_order) ask for t no earlier than the largest
//      end cycle that append returned for its predecessors, which is
//      o_p + completion_p, and the offset search only moves forward.
// (S)  Sender of tile T. The send intervals [o + send_start, o + send_end)
//      of the transfers that T sends, and the hold intervals
//      [o, o + send_memory_end) of the Paired64 transfers whose sender holds
//      T, are pairwise disjoint. Of two of them, the one placed second
//      starts no earlier than the first ends: a send moves past every sender row of its
//      tile that it overlaps and starts no earlier than the tile's hold
//      (busy_until, raised to the send memory end of every hold); a holding
//      transfer's offset is at least the tile's hold and the end of its last
//      sender row.
// (R)  Receiver of tile T. In placement order, each receive on T selects
//      its stream no earlier than the previous receive's stream end and sets
//      its pointer no earlier than the previous payload end (the tile
//      refuses overlapping receive streams). So the stream intervals
//      [o + stream_start, + items) of the receives on T are pairwise
//      disjoint, and so are the payload intervals [o + pointer, + items).
// (M)  Memory element E of tile T. A send's read window [send start, send
//      memory end) never overlaps in time a write window [pointer, window
//      end) on T that shares an element with it: the timed memory check
//      moves every transfer until its windows clash with none placed before
//      it. A transfer's own windows are not compared with each other. The
//      windows hold the send and payload intervals, which are disjoint among
//      sends by (S) and among payloads by (R). So the send intervals of the
//      sends from T that read E and the payload intervals of the receives on
//      T that write E, leaving out receives on their own transfer's source
//      tile, are pairwise disjoint.
//
// From (H) and (D), by induction along the dependencies (forward from the
// first transfers of the chains for the heads, backward from the last ones
// for the reaches):
//   head_t  = max(0, max over predecessors p of head_p + completion_p) <= o_t,
//   reach_t = max(finish_t, completion_t + max over successors u of reach_u)
//          <= H - o_t,
// the second because H >= o_u + reach_u >= o_t + completion_t + reach_u.
//
// The bounds.
//
// Endpoint: the most items one tile sends (a Paired64 partner counting as
// sending) or receives. Every send and every receive runs one cycle per
// item, and a tile's sends and holds, each at least as long as its items,
// run one at a time (S), as do its receives (R). (The partner it counts is
// the one the transfer names, which is the one its route holds for every
// transfer read from a snapshot.)
//
// Chain: the largest reach_t; H >= o_t + reach_t >= reach_t. It is the
// longest path through the dependencies in which each transfer counts its
// completion, and the last one its finish.
//
// Tile: the largest, over the exclusive resources of (S), (R) and (M), of
// exclusive_resource_bound of the resource's jobs. Transfer t's interval
// [o_t + a, o_t + b) on the resource is the job with head head_t + a (at
// most the interval's start), length b - a and tail reach_t - b (the phase
// lasts at least that long after the interval ends). The intervals of one
// resource are disjoint, so exclusive_resource_bound applies: among other
// sets of jobs it counts all the resource's work, from the earliest cycle at
// which any of its jobs can start to the least time that any of them must
// still run after its part. A tile's sender is held by a Paired64 transfer
// of its partner from that transfer's offset on (a = 0) to its send memory
// end. Each job alone is a chain through t, so the tile bound is never below
// the chain bound; without dependencies it reduces to each transfer's own
// timing.

namespace oxu::codegen {
namespace {

using exchange::saturating_add_u64;

std::uint32_t saturate_u32(std::uint64_t cycles) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(cycles, exchange::kU32Max));
}

// A bound found so far and what set it.
struct Found {
  std::uint64_t cycles = 0;
  BoundSetter setter{};
};

// Keeps the larger bound; among equals, the first by tile, then resource,
// then address. A bound of 0 is never kept, so that nothing found leaves
// the default setter.
void keep_largest(Found& found, std::uint64_t cycles, const BoundSetter& setter) {
  const auto key = [](const BoundSetter& s) { return std::tuple(s.tile, s.resource, s.address); };
  if (cycles == 0 || cycles < found.cycles) return;
  if (cycles == found.cycles && !(key(setter) < key(found.setter))) return;
  found = Found{cycles, setter};
}

// head_t and reach_t of every transfer.
struct ChainReach {
  std::vector<std::uint64_t> head;
  std::vector<std::uint64_t> reach;
};

// Predecessors have smaller indices than their successors: index order
// visits every predecessor first, reverse index order every successor.
ChainReach chain_reach(std::span<const RelativeTransferTiming> timings, const PhaseDependencies& dependencies) {
  const std::size_t n = timings.size();
  ChainReach chain{std::vector<std::uint64_t>(n, 0), std::vector<std::uint64_t>(n, 0)};
  for (std::size_t t = 0; t < n; ++t) {
    for (const std::size_t p : dependencies.predecessors(t)) {
      chain.head[t] = std::max(chain.head[t], saturating_add_u64(chain.head[p], timings[p].completion));
    }
  }
  for (std::size_t t = n; t-- > 0;) {
    chain.reach[t] = timings[t].finish;
    for (const std::size_t u : dependencies.successors(t)) {
      chain.reach[t] = std::max(chain.reach[t], saturating_add_u64(timings[t].completion, chain.reach[u]));
    }
  }
  return chain;
}

// The largest reach and the transfer that has it, the lowest index among
// equals. A transfer with a predecessor reaches less than the predecessor
// does, so it is the first transfer of its chain.
Found longest_chain(const ChainReach& chain, std::span<const PendingTransfer> pending) {
  Found found;
  for (std::size_t t = 0; t < chain.reach.size(); ++t) {
    if (chain.reach[t] <= found.cycles) continue;
    found = Found{chain.reach[t], BoundSetter{.resource = BoundResource::Dependencies,
                                              .tile = pending[t].source,
                                              .transfer = static_cast<std::uint32_t>(t)}};
  }
  return found;
}

// The end of an interval of `items` cycles from `start`. Relative cycles are
// far below the u32 limit; a timing that reached it would break the proof.
std::uint32_t interval_end(std::uint32_t start, std::uint32_t items) {
  const std::optional<std::uint32_t> end = exchange::checked_add(start, items);
  internal_assert(end.has_value(), "a transfer's relative interval ends within u32 cycles");
  return *end;
}

// The job of transfer t's interval [o_t + start, o_t + end). The proof
// assumes start <= end and that the interval ends by o_t + finish_t, and
// reach_t >= finish_t (H); a timing that broke either would wrap the length
// or the tail into a huge job and an unsound bound, so both are asserted.
ResourceJob interval_job(const ChainReach& chain, std::size_t t, std::uint32_t start, std::uint32_t end) {
  const std::optional<std::uint32_t> length = exchange::checked_sub(end, start);
  internal_assert(length.has_value(), "a transfer's interval ends no earlier than it starts");
  internal_assert(end <= chain.reach[t], "a transfer's interval ends by its finish");
  return ResourceJob{saturating_add_u64(chain.head[t], start), *length, chain.reach[t] - end};
}

// A job on memory element `element` of tile `tile`: a send that reads it or
// a payload that writes it.
struct ElementJob {
  std::uint16_t tile = 0;
  ExchangeMemoryElement element;
  bool write = false;
  ResourceJob job;
};

std::uint32_t first_address(const ExchangeMemoryElement& element) {
  return element.high ? kHighMemoryBase + element.index * kHighElementBytes : element.index * kLowElementBytes;
}

// The bound of the memory elements that a tile both reads and writes. An
// element only read, or only written, repeats jobs of the tile's sender or
// receive pointer and can add nothing to theirs.
void memory_element_bound(std::vector<ElementJob> jobs, Found& found) {
  std::sort(jobs.begin(), jobs.end(), [](const ElementJob& a, const ElementJob& b) {
    return a.tile != b.tile ? a.tile < b.tile : a.element < b.element;
  });
  std::vector<ResourceJob> group;
  for (std::size_t first = 0; first < jobs.size();) {
    bool reads = false;
    bool writes = false;
    group.clear();
    std::size_t last = first;
    for (; last < jobs.size() && jobs[last].tile == jobs[first].tile && jobs[last].element == jobs[first].element;
         ++last) {
      (jobs[last].write ? writes : reads) = true;
      group.push_back(jobs[last].job);
    }
    if (reads && writes) {
      keep_largest(found, exclusive_resource_bound(group),
                   BoundSetter{.resource = BoundResource::MemoryElement,
                               .tile = jobs[first].tile,
                               .address = first_address(jobs[first].element)});
    }
    first = last;
  }
}

Found tile_bound(const PhaseContext& context, std::span<const RelativeTransferTiming> timings,
                 const ChainReach& chain) {
  std::vector<std::vector<ResourceJob>> sender(context.tile_count);
  std::vector<std::vector<ResourceJob>> stream(context.tile_count);
  std::vector<std::vector<ResourceJob>> payload(context.tile_count);
  std::vector<ElementJob> elements;
  for (std::size_t t = 0; t < timings.size(); ++t) {
    const PendingTransfer& transfer = context.pending[t];
    const RelativeTransferTiming& timing = timings[t];
    const ResourceJob send = interval_job(chain, t, timing.send_start, timing.send_end);
    sender[transfer.source].push_back(send);
    for (const ExchangeMemoryElement& element : transfer.source_elements) {
      elements.push_back(ElementJob{transfer.source, element, false, send});
    }
    if (timing.held) sender[*timing.held].push_back(interval_job(chain, t, 0, timing.send_memory_end));
    for (std::size_t r = 0; r < timing.receives.size(); ++r) {
      const RelativeReceive& receive = timing.receives[r];
      stream[receive.tile].push_back(
          interval_job(chain, t, receive.stream_start, interval_end(receive.stream_start, timing.items)));
      const ResourceJob written =
          interval_job(chain, t, receive.pointer, interval_end(receive.pointer, timing.items));
      payload[receive.tile].push_back(written);
      if (receive.tile == transfer.source) continue;
      for (const ExchangeMemoryElement& element :
           span_memory_elements(transfer.destinations[r].second, transfer.words)) {
        elements.push_back(ElementJob{receive.tile, element, true, written});
      }
    }
  }
  Found found;
  memory_element_bound(std::move(elements), found);
  for (const auto& [resource, jobs_of] : {std::pair(BoundResource::Sender, &sender),
                                          std::pair(BoundResource::ReceiveStream, &stream),
                                          std::pair(BoundResource::ReceivePointer, &payload)}) {
    for (std::size_t tile = 0; tile < jobs_of->size(); ++tile) {
      keep_largest(found, exclusive_resource_bound((*jobs_of)[tile]),
                   BoundSetter{.resource = resource, .tile = static_cast<std::uint16_t>(tile)});
    }
  }
  return found;
}

}  // namespace

std::string_view bound_resource_name(BoundResource resource) {
  switch (resource) {
    case BoundResource::Sends: return "sends";
    case BoundResource::Receives: return "receives";
    case BoundResource::Sender: return "sender";
    case BoundResource::ReceiveStream: return "receive-stream";
    case BoundResource::ReceivePointer: return "receive-pointer";
    case BoundResource::MemoryElement: return "memory-element";
    case BoundResource::Dependencies: return "dependencies";
  }
  return "sends";
}

std::string_view lower_bound_kind_name(LowerBoundKind kind) {
  switch (kind) {
    case LowerBoundKind::Endpoint: return "endpoint";
    case LowerBoundKind::Chain: return "chain";
    case LowerBoundKind::Tile: return "tile";
  }
  return "endpoint";
}

EndpointLowerBound endpoint_lower_bound(std::span<const PendingTransfer> pending, std::uint16_t tile_count) {
  std::vector<std::uint64_t> sent(tile_count, 0);
  std::vector<std::uint64_t> received(tile_count, 0);
  for (const PendingTransfer& transfer : pending) {
    const std::uint64_t items = item_count(transfer.width, transfer.words);
    sent.at(transfer.source) += items;
    if (const auto partner = partner_in_phase(transfer, tile_count)) sent[*partner] += items;
    for (const auto& [tile, address] : transfer.destinations) received.at(tile) += items;
  }
  std::uint64_t most = 0;
  BoundSetter setter;
  for (std::size_t tile = 0; tile < tile_count; ++tile) {
    for (const auto& [resource, items] :
         {std::pair(BoundResource::Sends, sent[tile]), std::pair(BoundResource::Receives, received[tile])}) {
      if (items <= most) continue;
      most = items;
      setter = BoundSetter{.resource = resource, .tile = static_cast<std::uint16_t>(tile)};
    }
  }
  return EndpointLowerBound{.cycles = saturate_u32(most), .setter = setter};
}

std::uint32_t PhaseLowerBound::cycles() const { return std::max({endpoint_cycles, tile_cycles, chain_cycles}); }

LowerBoundKind PhaseLowerBound::kind() const {
  const std::uint32_t largest = cycles();
  if (endpoint_cycles == largest) return LowerBoundKind::Endpoint;
  return chain_cycles == largest ? LowerBoundKind::Chain : LowerBoundKind::Tile;
}

const BoundSetter& PhaseLowerBound::setter() const {
  switch (kind()) {
    case LowerBoundKind::Endpoint: return endpoint;
    case LowerBoundKind::Chain: return chain;
    case LowerBoundKind::Tile: return tile;
  }
  return endpoint;
}

std::expected<PhaseLowerBound, ExchangeLoweringError> phase_lower_bound(const PhaseContext& context) {
  std::vector<RelativeTransferTiming> timings;
  timings.reserve(context.pending.size());
  for (std::size_t t = 0; t < context.pending.size(); ++t) {
    OXU_TRY_ASSIGN(RelativeTransferTiming timing, relative_transfer_timing(context, t));
    timings.push_back(std::move(timing));
  }
  std::optional<PhaseDependencies> derived;
  const PhaseDependencies& dependencies =
      PhaseDependencies::shared_or_derived(context.dependencies, context.pending, context.tile_count, derived);
  const ChainReach chain = chain_reach(timings, dependencies);
  const EndpointLowerBound endpoint = endpoint_lower_bound(context.pending, context.tile_count);
  const Found tile = tile_bound(context, timings, chain);
  const Found longest = longest_chain(chain, context.pending);
  return PhaseLowerBound{
      .endpoint_cycles = endpoint.cycles,
      .tile_cycles = saturate_u32(tile.cycles),
      .chain_cycles = saturate_u32(longest.cycles),
      .endpoint = endpoint.setter,
      .tile = tile.setter,
      .chain = longest.setter,
  };
}

}  // namespace oxu::codegen
