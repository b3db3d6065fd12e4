/*
 * Turns the events of one transfer's placement into StartMoves in its PlacementWhy, in call order.
 * The events are the dependency request, the offset raises buffered from the builder's search, the
 * memory-window delay and the final offset. Each move names the earlier transfer behind it by
 * matching cycles against the activities already placed on the tile. For raises, the match is a
 * send start or a partner-busy end. For memory windows, it is a window's start and memory end.
 * first_shared_byte finds the byte behind a dependency by intersecting the two transfers' read and
 * write spans per tile.
 */
#include "placement_recorder.hpp"

#include <algorithm>

namespace oxu::codegen {
namespace {

using exchange::OffsetRule;

// [start, end) in u64, so that no span wraps.
struct ByteSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

ByteSpan span_of(std::uint32_t address, std::uint32_t words) {
  // Four bytes per word, computed in 64 bits: address 0xFFFFFFF0 with 8 words ends at 0x100000010.
  return {address, std::uint64_t{address} + 4 * std::uint64_t{words}};
}

struct Access {
  std::uint16_t tile = 0;
  ByteSpan bytes;
  bool write = false;
};

// Reads come before writes, and writes follow destination order; first_shared_byte reports in this
// order.
std::vector<Access> accesses(const PendingTransfer& transfer) {
  std::vector<Access> out;
  for (const std::uint32_t address : transfer.source_addresses) {
    out.push_back(Access{transfer.source, span_of(address, transfer.words), false});
  }
  for (const auto& [tile, address] : transfer.destinations) {
    out.push_back(Access{tile, span_of(address, transfer.words), true});
  }
  return out;
}

// True when any element of `elements` appears in the window's element list; an empty list never
// shares.
bool shares(std::span<const ExchangeMemoryElement> elements, const MemoryAccess& window) {
  return std::ranges::any_of(elements, [&](const ExchangeMemoryElement& element) {
    return std::ranges::find(window.elements, element) != window.elements.end();
  });
}

// The window among `windows` that overlaps [start, end) on a shared element
// and ends last (the first of equals).
const MemoryAccess* last_clashing(std::span<const MemoryAccess> windows, std::span<const ExchangeMemoryElement> elements,
                                  std::uint32_t start, std::uint32_t end) {
  const MemoryAccess* last = nullptr;
  for (const MemoryAccess& window : windows) {
    // Both ranges are half-open: a window [10,20) does not clash with a span starting at 20.
    if (window.start_cycle >= end || start >= window.end_cycle || !shares(elements, window)) continue;
    // A strict comparison keeps the first of several windows that end on the same cycle.
    if (last == nullptr || window.end_cycle > last->end_cycle) last = &window;
  }
  return last;
}

}  // namespace

void PlacementRecorder::requested(std::uint32_t request, std::optional<std::size_t> predecessor,
                                  const PendingTransfer* earlier) {
  // A request of 0 means no wait, so no Dependency move is recorded.
  if (request == 0) return;
  StartMove move;
  move.cause = StartCause::Dependency;
  move.to = request;
  move.by = predecessor;
  // The source tile and the request cycle stand unless a shared byte gives a more exact tile, kind
  // and address.
  move.tile = transfer_.source;
  move.bound_cycle = request;
  if (earlier != nullptr) {
    if (const auto shared = first_shared_byte(*earlier, transfer_)) {
      move.tile = shared->tile;
      // The later transfer's own access gives the kind: its write is a Receive, its read a Send.
      move.kind = shared->later_writes ? ExchangeActivityKind::Receive : ExchangeActivityKind::Send;
      move.address = shared->address;
    }
  }
  why_.moves.push_back(move);
}

void PlacementRecorder::record_offset_moves() {
  for (const exchange::OffsetMove& move : offset_moves_) offset_moved(move);
  // Clearing keeps the next flush from recording the same raises again.
  offset_moves_.clear();
}

void PlacementRecorder::offset_moved(const exchange::OffsetMove& move) {
  StartMove out;
  out.cause = StartCause::TileBusy;
  out.from = move.from;
  out.to = move.to;
  out.tile = move.tile;
  out.bound_cycle = move.bound_cycle;
  out.rule = move.rule;
  switch (move.rule) {
    case OffsetRule::SenderRow:
    case OffsetRule::SenderHeld:
      out.kind = ExchangeActivityKind::Send;
      // With a row start, the move names the send that began that row; otherwise it names the
      // partner-busy hold ending at the bound cycle.
      out.by = move.row_start ? row_owner(move.tile, *move.row_start) : hold_owner(move.tile, move.bound_cycle);
      break;
    case OffsetRule::BlockedTileBusy:
      out.kind = ExchangeActivityKind::PartnerBusy;
      out.by = move.row_start ? row_owner(move.tile, *move.row_start) : hold_owner(move.tile, move.bound_cycle);
      break;
    case OffsetRule::ReceiveStream:
      out.kind = ExchangeActivityKind::Receive;
      out.by = frontiers_[move.tile].last_receive;
      break;
    case OffsetRule::SendBesideReceiveControl:
    case OffsetRule::InstructionAlignment:
      // These raises come from row timing, so by stays unset and last_wait skips them.
      out.cause = StartCause::RowTiming;
      out.kind = ExchangeActivityKind::Send;
      break;
    case OffsetRule::ReceiveControlClash:
      out.cause = StartCause::RowTiming;
      out.kind = ExchangeActivityKind::Receive;
      break;
  }
  why_.moves.push_back(out);
}

void PlacementRecorder::memory_moved(std::uint32_t from, std::uint32_t to, std::span<const TileMemorySchedule> memory,
                                     const exchange::PhaseTransferTiming& timing) {
  StartMove out;
  out.cause = StartCause::MemoryWindow;
  out.from = from;
  out.to = to;
  // If no window clashes, longest stays 0 and the move keeps the source tile with only from and to
  // set.
  out.tile = transfer_.source;
  // The clash that asks for the longest delay, as the memory check found it:
  // the send's read against the writes held on the source, then each
  // receive's write against the reads held on its tile.
  std::uint64_t longest = 0;
  const auto consider = [&](std::uint16_t tile, ExchangeActivityKind own, ExchangeActivityKind held,
                            const MemoryAccess* window, std::uint32_t own_start) {
    if (window == nullptr || window->end_cycle <= own_start) return;
    // A window ending at 40 against an own start of 25 asks for a delay of 15.
    const std::uint64_t delay = window->end_cycle - own_start;
    // A strict comparison lets earlier candidates win ties: the send's read first, then
    // destinations in index order.
    if (delay <= longest) return;
    longest = delay;
    out.tile = tile;
    out.kind = own;
    out.bound_cycle = window->end_cycle;
    const ExchangeActivity* owner = window_owner(tile, held, window->start_cycle, window->end_cycle);
    out.by = owner != nullptr ? std::optional<std::size_t>(owner->transfer) : std::nullopt;
    out.address = owner != nullptr ? std::optional<std::uint32_t>(owner->address) : std::nullopt;
  };
  consider(transfer_.source, ExchangeActivityKind::Send, ExchangeActivityKind::Receive,
           last_clashing(memory[transfer_.source].receives(), transfer_.source_elements, timing.send_start,
                         timing.send_memory_end),
           timing.send_start);
  // Only the first receive_windows() destinations are checked, and receive_starts and
  // receive_memory_ends are indexed in step with them.
  const std::size_t windows = receive_windows(transfer_, timing);
  for (std::size_t i = 0; i < windows; ++i) {
    const auto& [tile, address] = transfer_.destinations[i];
    const MemoryElements elements = span_memory_elements(address, transfer_.words);
    consider(tile, ExchangeActivityKind::Receive, ExchangeActivityKind::Send,
             last_clashing(memory[tile].sends(), elements, timing.receive_starts[i], timing.receive_memory_ends[i]),
             timing.receive_starts[i]);
  }
  why_.moves.push_back(out);
}

void PlacementRecorder::placed(std::uint32_t offset) {
  why_.offset = offset;
  why_.placed = true;
}

std::optional<std::size_t> PlacementRecorder::row_owner(std::uint16_t tile, std::uint32_t start) const {
  if (tile >= activities_.size()) return std::nullopt;
  for (const ExchangeActivity& activity : activities_[tile]) {
    // Returns the first send on the tile that starts at that cycle.
    if (activity.kind == ExchangeActivityKind::Send && activity.start_cycle == start) return activity.transfer;
  }
  return std::nullopt;
}

std::optional<std::size_t> PlacementRecorder::hold_owner(std::uint16_t tile, std::uint32_t end) const {
  if (tile >= activities_.size()) return std::nullopt;
  const std::vector<ExchangeActivity>& own = activities_[tile];
  // Searches from the most recent activity, so the latest partner-busy hold with that end wins.
  for (auto it = own.rbegin(); it != own.rend(); ++it) {
    if (it->kind == ExchangeActivityKind::PartnerBusy && it->end_cycle == end) return it->transfer;
  }
  return std::nullopt;
}

const ExchangeActivity* PlacementRecorder::window_owner(std::uint16_t tile, ExchangeActivityKind kind,
                                                        std::uint32_t start, std::uint32_t end) const {
  if (tile >= activities_.size()) return nullptr;
  for (const ExchangeActivity& activity : activities_[tile]) {
    // The match uses memory_end_cycle, the end of the memory window that last_clashing compared,
    // not end_cycle.
    if (activity.kind == kind && activity.start_cycle == start && activity.memory_end_cycle == end) return &activity;
  }
  return nullptr;
}

std::optional<SharedByte> first_shared_byte(const PendingTransfer& earlier, const PendingTransfer& later) {
  const std::vector<Access> theirs = accesses(earlier);
  for (const Access& mine : accesses(later)) {
    for (const Access& other : theirs) {
      // Spans on different tiles cannot clash, and neither can two reads.
      if (mine.tile != other.tile || (!mine.write && !other.write)) continue;
      const std::uint64_t start = std::max(mine.bytes.start, other.bytes.start);
      // Spans overlap when the later start lies before the earlier end: [0x1000,0x1100) and
      // [0x1010,0x1050) share 0x1010.
      if (start < std::min(mine.bytes.end, other.bytes.end)) {
        // start equals one of the two 32-bit addresses, so the cast keeps its value.
        return SharedByte{mine.tile, static_cast<std::uint32_t>(start), mine.write};
      }
    }
  }
  return std::nullopt;
}

}  // namespace oxu::codegen
