#include "oxu/codegen/materialized_schedule.hpp"

#include <algorithm>
#include <limits>

#include "oxu/exchange/checked.hpp"
#include "oxu/exchange/result.hpp"
#include "placement_recorder.hpp"
#include "transfer_route.hpp"

namespace oxu::codegen {
namespace {

using exchange::MulticastExchange;

constexpr std::uint64_t kMinimumValidationBudget = 0x20000000;
constexpr std::string_view kLoopbackMessage =
    "multicast loopback requires separate source and destination memory elements";

using exchange::saturating_add_u64;
using exchange::saturating_mul_u64;

bool shares_element(std::span<const ExchangeMemoryElement> sorted, std::span<const ExchangeMemoryElement> other) {
  return std::any_of(other.begin(), other.end(), [&](const ExchangeMemoryElement& element) {
    return std::binary_search(sorted.begin(), sorted.end(), element);
  });
}

// The endpoint whose side became free last holds the transfer back; the
// placement remembers it and the last placed transfer that used that side.
struct CriticalEndpoint {
  std::uint16_t tile = 0;
  std::optional<std::size_t> frontier;
};

CriticalEndpoint critical_endpoint(const PendingTransfer& transfer, std::optional<std::uint16_t> partner,
                                   std::span<const TileReady> tile_ready, std::span<const TileFrontier> frontiers,
                                   std::uint32_t minimum_offset) {
  const std::uint16_t source = transfer.source;
  std::uint16_t critical_tile = source;
  std::uint32_t critical_cycle = tile_ready[source].send;
  const auto consider = [&](std::uint16_t tile, std::uint32_t cycle) {
    if (cycle > critical_cycle || (cycle == critical_cycle && tile < critical_tile)) {
      critical_tile = tile;
      critical_cycle = cycle;
    }
  };
  if (partner) consider(*partner, tile_ready[*partner].send);
  for (const auto& [tile, address] : transfer.destinations) consider(tile, tile_ready[tile].receive);
  if (minimum_offset > critical_cycle) critical_tile = source;
  const bool sender_side = critical_tile == source || (transfer.paired_tile && critical_tile == *transfer.paired_tile);
  return {critical_tile, sender_side ? frontiers[critical_tile].last_send : frontiers[critical_tile].last_receive};
}

// What no placement can encode: an empty or odd Paired64 payload, and a
// loopback whose destination shares memory elements with its source (or is
// the only destination, or is paired).
std::expected<void, ExchangeLoweringError> check_transfer_shape(const PendingTransfer& transfer) {
  if (transfer.source_elements.empty() || transfer.words == 0) {
    return std::unexpected(ExchangeLoweringError::unaligned_payload());
  }
  const bool paired = transfer.width == ExchangeItemWidth::Paired64;
  const std::size_t destination_count = transfer.destinations.size();
  for (const auto& [tile, address] : transfer.destinations) {
    if (tile != transfer.source) continue;
    const bool separate = destination_count > 1 && !paired &&
                          !shares_element(transfer.source_elements, span_memory_elements(address, transfer.words));
    if (!separate) return std::unexpected(ExchangeLoweringError::invariant(std::string(kLoopbackMessage)));
  }
  if (paired && transfer.words % 2 != 0) return std::unexpected(ExchangeLoweringError::unaligned_payload());
  return {};
}

// The earliest offset from `minimum_offset` on that the builder accepts and
// at which the transfer's memory windows clash with nothing placed: the
// transfer moves later until neither the builder nor the memory check moves
// it again. No offset before `minimum_offset` and no clash with a window
// placed earlier are premises (D) and (M) of the phase's lower bound
// (phase_lower_bound.cpp).
std::expected<std::uint32_t, ExchangeLoweringError> memory_safe_offset(
    const exchange::PhaseProgramBuilder& builder, std::span<const TileMemorySchedule> memory,
    const PendingTransfer& transfer, const TransferRoute& route, const exchange::TransferRows& rows,
    std::uint32_t items, std::uint32_t minimum_offset, AlignmentValidation validation, PlacementRecorder* recorder) {
  const std::uint16_t source = transfer.source;
  const bool incremental = validation == AlignmentValidation::Incremental;
  std::uint32_t request = minimum_offset;
  std::uint32_t offset = 0;
  for (;;) {
    auto earliest = builder.earliest_transfer_offset(
        source, route.blocked, route.receivers, rows, items, request,
        incremental ? exchange::OffsetSearch::Validating : exchange::OffsetSearch::Deferred,
        recorder != nullptr ? recorder->offset_moves() : nullptr);
    if (recorder != nullptr) recorder->record_offset_moves();
    OXU_TRY_ASSIGN(offset, std::move(earliest));
    OXU_TRY_ASSIGN(const exchange::PhaseTransferTiming candidate_timing,
                   builder.transfer_timing_at(source, route.receivers, rows, offset, items));
    const std::uint32_t delay = memory_safe_transfer_offset(memory, transfer, candidate_timing);
    const auto candidate = exchange::checked_add(offset, delay);
    if (!candidate) return std::unexpected(ExchangeLoweringError::overflow());
    if (recorder != nullptr && delay != 0) recorder->memory_moved(offset, *candidate, memory, candidate_timing);
    if (*candidate == request) return offset;
    if (delay == 0) {
      // Searching again from the offset just found would find it again:
      // nothing changed, and the offset meets every constraint of the
      // search (and passed its trial). Only the budget sees the repeat.
      if (incremental) OXU_TRY(builder.charge_validation(source, route.receivers));
      return offset;
    }
    request = *candidate;
  }
}

void record_memory_windows(std::vector<TileMemorySchedule>& memory, const PendingTransfer& transfer,
                           const exchange::PhaseTransferTiming& timing) {
  memory[transfer.source].add_send(MemoryAccess{MemoryElements(transfer.source_elements), timing.send_start, timing.send_memory_end});
  for (std::size_t i = 0; i < receive_windows(transfer, timing); ++i) {
    const auto& [tile, address] = transfer.destinations[i];
    memory[tile].add_receive(MemoryAccess{span_memory_elements(address, transfer.words), timing.receive_starts[i],
                                          timing.receive_memory_ends[i]});
  }
}

void record_activities(std::vector<std::vector<ExchangeActivity>>& activities, std::uint32_t index,
                       const PendingTransfer& transfer, std::optional<std::uint16_t> partner,
                       const exchange::PhaseTransferTiming& timing) {
  const bool paired = transfer.width == ExchangeItemWidth::Paired64;
  const auto destinations = static_cast<std::uint16_t>(transfer.destinations.size());
  const std::uint32_t first_source = transfer.source_addresses.front();
  activities[transfer.source].push_back(ExchangeActivity{index, timing.send_start, timing.send_bus_end,
                                                         timing.send_memory_end, first_source, transfer.words,
                                                         destinations, ExchangeActivityKind::Send, paired});
  if (partner) {
    activities[*partner].push_back(ExchangeActivity{index, timing.send_start, timing.send_memory_end,
                                                    timing.send_memory_end, first_source, transfer.words, destinations,
                                                    ExchangeActivityKind::PartnerBusy, paired});
  }
  const std::size_t receptions = std::min(receive_windows(transfer, timing), timing.receive_bus_ends.size());
  for (std::size_t i = 0; i < receptions; ++i) {
    const auto& [tile, address] = transfer.destinations[i];
    activities[tile].push_back(ExchangeActivity{index, timing.receive_starts[i], timing.receive_bus_ends[i],
                                                timing.receive_memory_ends[i], address, transfer.words, destinations,
                                                ExchangeActivityKind::Receive, paired});
  }
}

// The endpoints the transfer used are busy until its bus ends (a partner
// until the send's memory end), and it is their latest user.
void advance_endpoints(std::vector<TileReady>& tile_ready, std::vector<TileFrontier>& frontiers, std::size_t t,
                       const PendingTransfer& transfer, std::optional<std::uint16_t> partner,
                       const exchange::PhaseTransferTiming& timing) {
  tile_ready[transfer.source].send = timing.send_bus_end;
  if (partner) {
    tile_ready[*partner].send = timing.send_memory_end;
    frontiers[*partner].last_send = t;
  }
  for (std::size_t i = 0; i < std::min(transfer.destinations.size(), timing.receive_bus_ends.size()); ++i) {
    tile_ready[transfer.destinations[i].first].receive = timing.receive_bus_ends[i];
  }
  frontiers[transfer.source].last_send = t;
  for (const auto& [tile, address] : transfer.destinations) frontiers[tile].last_receive = t;
}

// The largest of the send and receive bus ends.
std::uint32_t placement_end(const exchange::PhaseTransferTiming& timing) {
  std::uint32_t end_cycle = timing.send_bus_end;
  for (const std::uint32_t bus_end : timing.receive_bus_ends) end_cycle = std::max(end_cycle, bus_end);
  return end_cycle;
}

}  // namespace

const char* activity_kind_name(ExchangeActivityKind kind) {
  switch (kind) {
    case ExchangeActivityKind::Send:
      return "Send";
    case ExchangeActivityKind::Receive:
      return "Receive";
    case ExchangeActivityKind::PartnerBusy:
      return "PartnerBusy";
  }
  return "";
}

MaterializedSchedule MaterializedSchedule::create(std::uint16_t tile_count, std::span<const PendingTransfer> pending) {
  std::vector<std::uint64_t> sends(tile_count, 0);
  std::vector<std::uint64_t> receives(tile_count, 0);
  std::vector<std::uint64_t> partnered(tile_count, 0);
  for (const PendingTransfer& transfer : pending) {
    ++sends.at(transfer.source);
    for (const auto& [tile, address] : transfer.destinations) ++receives.at(tile);
    if (const auto partner = partner_in_phase(transfer, tile_count)) ++partnered[*partner];
  }
  std::uint64_t budget = 0;
  for (std::size_t tile = 0; tile < tile_count; ++tile) {
    const std::uint64_t traffic = saturating_add_u64(sends[tile], receives[tile]);
    const std::uint64_t weight =
        saturating_add_u64(saturating_add_u64(sends[tile], saturating_mul_u64(3, receives[tile])), 1);
    budget = saturating_add_u64(budget, saturating_mul_u64(traffic, weight));
  }
  budget = std::max(saturating_mul_u64(budget, 4), kMinimumValidationBudget);

  MaterializedSchedule schedule{
      .builder = exchange::PhaseProgramBuilder(tile_count).with_validation_budget(budget),
      .tile_ready = std::vector<TileReady>(tile_count),
      .memory = std::vector<TileMemorySchedule>(tile_count),
      .activities = std::vector<std::vector<ExchangeActivity>>(tile_count),
      .tile_sends = std::vector<std::vector<SentTransfer>>(tile_count),
      .order = {},
      .placements = std::vector<std::optional<TransferPlacement>>(pending.size()),
      .horizon = 0,
      .finished = std::nullopt,
  };
  schedule.order.reserve(pending.size());
  // Every per-tile list gets the room its tile's share of the phase needs,
  // so that none of them grows by reallocating while transfers are placed.
  for (std::uint16_t tile = 0; tile < tile_count; ++tile) {
    schedule.activities[tile].reserve(sends[tile] + partnered[tile] + receives[tile]);
    schedule.tile_sends[tile].reserve(sends[tile]);
    schedule.memory[tile].reserve(sends[tile], receives[tile]);
    schedule.builder.reserve(tile, sends[tile], receives[tile]);
  }
  return schedule;
}

std::expected<std::uint32_t, ExchangeLoweringError> MaterializedSchedule::append(const PhaseContext& context,
                                                                                 std::size_t t,
                                                                                 std::uint32_t minimum_offset,
                                                                                 AlignmentValidation validation,
                                                                                 std::vector<TileFrontier>& frontiers,
                                                                                 PlacementLog* log,
                                                                                 std::optional<std::size_t> request_from) {
  const PendingTransfer& transfer = context.pending[t];
  const std::optional<std::uint16_t> partner = partner_in_phase(transfer, context.tile_count);
  const CriticalEndpoint critical = critical_endpoint(transfer, partner, tile_ready, frontiers, minimum_offset);
  OXU_TRY(check_transfer_shape(transfer));
  const std::uint32_t items = item_count(transfer.width, transfer.words);

  // The route is the same in every placement of the phase: shared when the
  // caller built the phase's routes.
  std::optional<std::expected<TransferRoute, ExchangeLoweringError>> built;
  const std::expected<TransferRoute, ExchangeLoweringError>& routed =
      context.routes != nullptr ? context.routes->of(t) : built.emplace(build_transfer_route(context, t, items));
  if (!routed) return std::unexpected(routed.error());
  const exchange::TransferRows rows(routed->rows);

  std::optional<PlacementRecorder> recorder;
  if (log != nullptr) {
    recorder.emplace(log->start_record(t, minimum_offset), transfer, activities, frontiers);
    recorder->requested(minimum_offset, request_from,
                        request_from && *request_from < context.pending.size() ? &context.pending[*request_from]
                                                                                : nullptr);
  }
  OXU_TRY_ASSIGN(const std::uint32_t offset,
                 memory_safe_offset(builder, memory, transfer, *routed, rows, items, minimum_offset, validation,
                                    recorder ? &*recorder : nullptr));
  // Transfer indices go into u32 fields of the activities: checked before
  // anything changes, so that a refused transfer leaves the schedule as it was.
  if (t > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(ExchangeLoweringError::overflow());
  OXU_TRY_ASSIGN(const exchange::PhaseTransferTiming timing,
                 builder.append_transfer_at(transfer.source, routed->blocked, routed->receivers, rows, offset, items));
  if (recorder) recorder->placed(offset);

  record_memory_windows(memory, transfer, timing);
  tile_sends[transfer.source].push_back(SentTransfer{transfer.index, transfer.origin_tag});
  record_activities(activities, static_cast<std::uint32_t>(t), transfer, partner, timing);
  advance_endpoints(tile_ready, frontiers, t, transfer, partner, timing);
  order.push_back(t);
  // o + completion in the phase's lower bound (phase_lower_bound.cpp):
  // placing a successor no earlier than this is premise (D).
  const std::uint32_t end_cycle = placement_end(timing);
  placements[t] = TransferPlacement{critical.frontier, timing.send_start, end_cycle, critical.tile};
  return end_cycle;
}

}  // namespace oxu::codegen
