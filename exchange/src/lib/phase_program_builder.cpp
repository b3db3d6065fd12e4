/*
 * Builds the exchange programs of one phase by placing transfers, one at a time, into a per-tile
 * schedule of sender rows and receive controls. A caller finds an offset with
 * earliest_transfer_offset, which settles the sender's hold, its sender rows, any blocked tiles
 * and every receiver's stream and control clashes until nothing moves; it then optionally
 * trial-encodes the affected tiles and steps past alignment failures. append_transfer_at checks
 * every tile before it changes any, commits, and adopts the trial's encodings when the trial
 * matches exactly. The scratch area holds the last trial, remembered receive windows and reusable
 * schedule copies, all keyed by generation_, which each append bumps; finish encodes and validates
 * each tile's program.
 */
#include "oxu/exchange/phase_program_builder.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "oxu/exchange/checked.hpp"
#include "oxu/exchange/diagnostic/plan_program.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/exchange/send_offset.hpp"

namespace oxu::exchange {
namespace {

// Each receiver tile must have exactly one receiver row in the transfer, matched by index.
std::expected<void, ExchangeError> check_row_count(std::span<const std::uint16_t> receivers,
                                                   const MulticastExchange& rows) {
  if (receivers.size() != rows.receivers.size()) return std::unexpected(ExchangeError::schedule("receiver row count"));
  return {};
}

// Whether two receive controls at the same cycle can share it: a pointer
// with a source or a teardown.
bool compatible_pair(ReceiveEventKind a, ReceiveEventKind b) {
  const auto pointer_with = [](ReceiveEventKind pointer, ReceiveEventKind other) {
    return pointer == ReceiveEventKind::Pointer &&
           (other == ReceiveEventKind::Source || other == ReceiveEventKind::Teardown);
  };
  // Checking both orders lets (Teardown, Pointer) pass as well as (Pointer, Teardown); two
  // pointers, or a source with a teardown, never share a cycle.
  return pointer_with(a, b) || pointer_with(b, a);
}

// Whether a receive window placed on `tile` meets an existing control of the
// tile at its cycle, or a send that starts at its cycle or the cycle after.
// The window's events, the tile's events and its sender rows are all sorted
// by cycle, so one search places a cursor into each list and the cursors only
// move forward.
bool window_collides(const TileProgramSchedule& tile, const ScheduledReceiverWindow& window, bool row_paired) {
  // An empty window has no events to clash, and front() below needs at least one.
  if (window.events.empty()) return false;
  const auto& events = tile.receive_events();
  const auto& senders = tile.senders();
  const std::uint32_t first_cycle = window.events.front().cycle;
  auto existing = std::lower_bound(events.begin(), events.end(), first_cycle,
                                   [](const ReceiveEvent& event, std::uint32_t c) { return event.cycle < c; });
  // A send that starts one cycle before the first event also clashes, so the sender cursor starts
  // at first_cycle - 1, clamped at 0 for cycle 0.
  const std::uint32_t first_start = first_cycle > 0 ? first_cycle - 1 : 0;
  auto sender = std::lower_bound(senders.begin(), senders.end(), first_start,
                                 [](const ScheduledSenderRow& row, std::uint32_t c) { return row.start_cycle < c; });
  for (const ReceiveEvent& event : window.events) {
    while (existing != events.end() && existing->cycle < event.cycle) ++existing;
    for (auto it = existing; it != events.end() && it->cycle == event.cycle; ++it) {
      // An existing control that this receive itself removes cannot clash with it.
      if (tile.removed_by_receiver(*it, window, row_paired)) continue;
      if (!compatible_pair(it->kind, event.kind)) return true;
    }
    // A send starting at the event's cycle, or at the cycle before it.
    const std::uint32_t earliest = event.cycle > 0 ? event.cycle - 1 : 0;
    while (sender != senders.end() && sender->start_cycle < earliest) ++sender;
    // Starts up to the event's cycle are scanned, but only the two nearest collide: for an event
    // at 10, rows starting at 9 or 10 clash, and one starting at 8 was already skipped by the
    // cursor.
    for (auto it = sender; it != senders.end() && it->start_cycle <= event.cycle; ++it) {
      if (it->start_cycle == event.cycle || (event.cycle > 0 && it->start_cycle == event.cycle - 1)) return true;
    }
  }
  return false;
}

// Charges a tile by its sender rows plus its receive events, plus one, so even an empty tile costs
// something against the validation budget.
std::uint64_t tile_work(const TileProgramSchedule& tile) {
  return tile.senders().size() + tile.receive_events().size() + 1;
}

}  // namespace

// One empty schedule per tile; tile indices run from 0 to tile_count - 1.
PhaseProgramBuilder::PhaseProgramBuilder(std::uint16_t tile_count) : tiles_(tile_count) {}

// Installs a fresh counter holding budget, replacing any earlier one; charge_validation draws from
// it for each trial encoding.
PhaseProgramBuilder PhaseProgramBuilder::with_validation_budget(std::uint64_t budget) && {
  validation_budget_ = std::make_shared<std::atomic<std::uint64_t>>(budget);
  return std::move(*this);
}

// An out-of-range tile index is ignored rather than reported.
void PhaseProgramBuilder::reserve(std::uint16_t tile, std::size_t sends, std::size_t receives) {
  // A receiver row places three receive controls or, paired, a few more.
  if (tile < tiles_.size()) tiles_[tile].reserve(sends, 4 * receives);
}

// The phase's horizon is the latest horizon of any tile, or 0 when there are no tiles.
std::uint32_t PhaseProgramBuilder::event_cycles() const {
  std::uint32_t horizon = 0;
  for (const TileProgramSchedule& tile : tiles_) horizon = std::max(horizon, tile.horizon());
  return horizon;
}

std::expected<std::uint32_t, ExchangeError> PhaseProgramBuilder::earliest_transfer_offset(
    std::uint16_t sender, std::span<const std::uint16_t> blocked, std::span<const std::uint16_t> receivers,
    const TransferRows& transfer_rows, std::uint32_t count, std::uint32_t start, OffsetSearch search,
    OffsetMoves* moves) const {
  const MulticastExchange& rows = transfer_rows.rows();
  OXU_TRY(check_row_count(receivers, rows));
  if (sender >= tiles_.size()) return std::unexpected(ExchangeError::tile(sender));
  // The timing is taken at offset 0, so its cycles are relative to the transfer's offset.
  OXU_TRY_ASSIGN(const SenderRowTiming send, sender_row_timing(rows.sender, 0));
  std::uint32_t s = start;
  for (;;) {
    OXU_TRY_ASSIGN(s, settled_offset(sender, send, blocked, receivers, transfer_rows, count, s, moves));
    // A deferred search skips encoding and returns the offset the timing rules settle on.
    if (search == OffsetSearch::Deferred) return s;
    OXU_TRY(charge_validation(sender, receivers));
    const auto trial = trial_encode(sender, receivers, transfer_rows, count, s);
    if (trial) return s;
    // Only an alignment failure is retried; any other encoding error ends the search.
    if (!is_alignment_failure(trial.error())) return std::unexpected(trial.error());
    // Alignment depends on the offset: the next cycle may encode.
    const auto next = checked_add(s, 1);
    if (!next) return std::unexpected(ExchangeError::schedule("receive offset overflow"));
    if (moves != nullptr) {
      moves->push_back(OffsetMove{OffsetRule::InstructionAlignment, sender, s, *next, s, std::nullopt});
    }
    // The next offset goes back through settling, since one cycle later may meet a new hold, row
    // or clash.
    s = *next;
  }
}

std::expected<std::uint32_t, ExchangeError> PhaseProgramBuilder::settled_offset(
    std::uint16_t sender, const SenderRowTiming& send, std::span<const std::uint16_t> blocked,
    std::span<const std::uint16_t> receivers, const TransferRows& transfer_rows, std::uint32_t count,
    std::uint32_t start, OffsetMoves* moves) const {
  const TileProgramSchedule& sender_tile = tiles_[sender];
  std::uint32_t s = start;
  // The phase's lower bound relies on these rules (premise (S) in
  // codegen/src/exchange/phase_lower_bound.cpp): a send starts no earlier
  // than its tile's hold ends and moves past every sender row it overlaps;
  // a holding transfer starts no earlier than the held tile's hold and its
  // last sender row end. Relaxing one makes that bound unsound.
  for (;;) {
    // busy_until is an absolute cycle and send.start_cycle is the row's start at offset 0, so the
    // offset must reach their difference: a hold until 50 and a row start of 8 give at least 42,
    // and a hold that has already passed gives 0.
    const std::uint32_t unheld = std::max(s, saturating_sub(sender_tile.busy_until(), send.start_cycle));
    if (moves != nullptr && unheld != s) {
      moves->push_back(OffsetMove{OffsetRule::SenderHeld, sender, s, unheld, sender_tile.busy_until(), std::nullopt});
    }
    OXU_TRY_ASSIGN(std::uint32_t o, earliest_send_offset(sender_tile, send, unheld, moves, sender));
    for (const std::uint16_t tile : blocked) {
      if (tile >= tiles_.size()) return std::unexpected(ExchangeError::tile(tile));
      const TileProgramSchedule& held = tiles_[tile];
      std::uint32_t idle = held.busy_until();
      std::optional<std::uint32_t> last_row;  // the row that keeps the tile busy longest, if a row does
      // Only the tile's last sender row is consulted; when it ends after the hold, idle moves to
      // its end and last_row keeps its start for the move record.
      if (!held.senders().empty() && held.senders().back().end_cycle > idle) {
        idle = held.senders().back().end_cycle;
        last_row = held.senders().back().start_cycle;
      }
      if (moves != nullptr && idle > o) {
        moves->push_back(OffsetMove{OffsetRule::BlockedTileBusy, tile, o, idle, idle, last_row});
      }
      o = std::max(o, idle);
    }
    // Receivers are settled in order, each starting from the offset the previous one left.
    for (std::size_t r = 0; r < receivers.size(); ++r) {
      OXU_TRY_ASSIGN(o, receiver_offset(transfer_rows, r, receivers[r], count, o, moves));
    }
    // The rules interact: passing a receiver clash can land on a sender row, so passes repeat
    // until one leaves the offset unchanged.
    if (o == s) return s;
    s = o;
  }
}

std::expected<std::uint32_t, ExchangeError> PhaseProgramBuilder::receiver_offset(const TransferRows& transfer_rows,
                                                                                 std::size_t r, std::uint16_t tile,
                                                                                 std::uint32_t count,
                                                                                 std::uint32_t offset,
                                                                                 OffsetMoves* moves) const {
  if (tile >= tiles_.size()) return std::unexpected(ExchangeError::tile(tile));
  const TileProgramSchedule& receiver = tiles_[tile];
  const auto& row_timing = transfer_rows.receiver_timing(r);
  // A receiver row whose timing failed reports that error here.
  if (!row_timing) return std::unexpected(row_timing.error());
  const ReceiveRowTiming& timing = *row_timing;
  std::uint32_t b = offset;
  // Premise (R) of the phase's lower bound (phase_lower_bound.cpp): a
  // receive selects its stream no earlier than the previous stream end and
  // sets its pointer no earlier than the previous payload end.
  if (const auto& state = receiver.receive_state()) {
    // The stream is selected at the source event, or at the paired start when the row has no
    // source event.
    const auto stream_cycle = timing.source ? timing.source : timing.paired_start;
    if (!stream_cycle) return std::unexpected(ExchangeError::schedule("receive source timing"));
    if (!timing.pointer) return std::unexpected(ExchangeError::schedule("receive pointer event"));
    // Both bounds subtract the row's own event cycle from the absolute end: a previous stream end
    // of 100 with the source 30 cycles into the row gives an offset of at least 70.
    b = std::max(
        {b, saturating_sub(state->stream_end, *stream_cycle), saturating_sub(state->payload_end, *timing.pointer)});
    // When the previous receive was unpaired and this row is paired, its paired start must also
    // wait for the previous payload end.
    if (!state->paired && timing.paired_start) {
      b = std::max(b, saturating_sub(state->payload_end, *timing.paired_start));
    }
    if (moves != nullptr && b != offset) {
      moves->push_back(OffsetMove{OffsetRule::ReceiveStream, tile, offset, b, state->payload_end, std::nullopt});
    }
  }
  for (;;) {
    OXU_TRY_ASSIGN(const ScheduledReceiverWindow window, receive_window(transfer_rows, r, tile, timing, b, count));
    // Each step rebuilds the window at the new offset, one cycle further on, until no existing
    // control or send clashes.
    if (!window_collides(receiver, window, timing.paired)) return b;
    const auto next = checked_add(b, 1);
    if (!next) return std::unexpected(ExchangeError::schedule("receive offset overflow"));
    if (moves != nullptr) {
      moves->push_back(OffsetMove{OffsetRule::ReceiveControlClash, tile, b, *next, b, std::nullopt});
    }
    b = *next;
  }
}

// Appends the transfer to copies of the sender and receiver tiles and encodes them, leaving the
// tiles themselves unchanged; on success, scratch.trial keeps the encodings together with the
// builder generation and the arguments that produced them.
std::expected<void, ExchangeError> PhaseProgramBuilder::trial_encode(std::uint16_t sender,
                                                                     std::span<const std::uint16_t> receivers,
                                                                     const TransferRows& transfer_rows,
                                                                     std::uint32_t count, std::uint32_t offset) const {
  const MulticastExchange& rows = transfer_rows.rows();
  const TileProgramSchedule& sender_tile = tiles_[sender];
  Scratch& scratch = scratch_.get();
  // Cleared first, so a failed trial leaves no record that append_transfer_at could adopt.
  scratch.trial.reset();
  TrialEncodings encodings{
      .builder_generation = generation_,
      .rows = rows,
      .sender = sender,
      .receivers = {receivers.begin(), receivers.end()},
      .offset = offset,
      .count = count,
      .tiles = {},
  };
  // The copies resume from the tiles' cached encodings, and reuse the
  // builder's scratch schedules: assigning keeps their storage, so a trial
  // allocates nothing for them.
  OXU_TRY(sender_tile.encoded());
  TileProgramSchedule& sender_copy = scratch.sender;
  sender_copy = sender_tile;
  OXU_TRY(sender_copy.append_sender_at(rows.sender, offset));
  OXU_TRY_ASSIGN(auto sender_encoding, sender_copy.encoded());
  encodings.tiles.emplace_back(sender, std::move(sender_encoding));
  for (std::size_t r = 0; r < receivers.size(); ++r) {
    // The original is encoded first so the copy starts from its cached encoding; a receiver that
    // is also the sender is copied from sender_copy, so both appends are encoded together.
    if (receivers[r] != sender) OXU_TRY(tiles_[receivers[r]].encoded());
    TileProgramSchedule& copy = scratch.receiver;
    copy = receivers[r] == sender ? sender_copy : tiles_[receivers[r]];
    OXU_TRY(copy.append_receiver_at(*transfer_rows.receiver_timing(r), offset, count));
    OXU_TRY_ASSIGN(auto receiver_encoding, copy.encoded());
    encodings.tiles.emplace_back(receivers[r], std::move(receiver_encoding));
  }
  scratch.trial = std::move(encodings);
  return {};
}

// Computes the transfer's timing at a fixed offset without changing any tile: send times come from
// the sender row, and each receiver's start, bus end and memory end come from its window.
// end_cycle is the latest of all of them.
std::expected<PhaseTransferTiming, ExchangeError> PhaseProgramBuilder::transfer_timing_at(
    std::uint16_t sender, std::span<const std::uint16_t> receivers, const TransferRows& transfer_rows,
    std::uint32_t offset, std::uint32_t count) const {
  const MulticastExchange& rows = transfer_rows.rows();
  OXU_TRY(check_row_count(receivers, rows));
  if (sender >= tiles_.size()) return std::unexpected(ExchangeError::tile(sender));
  OXU_TRY_ASSIGN(const SenderRowTiming send, sender_row_timing(rows.sender, offset));
  PhaseTransferTiming timing;
  timing.receive_starts.reserve(receivers.size());
  timing.receive_bus_ends.reserve(receivers.size());
  timing.receive_memory_ends.reserve(receivers.size());
  timing.send_start = send.start_cycle;
  timing.send_bus_end = send.end_cycle;
  timing.send_memory_end = send.horizon;
  timing.end_cycle = send.horizon;
  for (std::size_t r = 0; r < receivers.size(); ++r) {
    if (receivers[r] >= tiles_.size()) return std::unexpected(ExchangeError::tile(receivers[r]));
    const auto& row_timing = transfer_rows.receiver_timing(r);
    if (!row_timing) return std::unexpected(row_timing.error());
    OXU_TRY_ASSIGN(const ScheduledReceiverWindow window,
                   receive_window(transfer_rows, r, receivers[r], *row_timing, offset, count));
    timing.receive_starts.push_back(window.pointer_cycle);
    timing.receive_bus_ends.push_back(window.payload_end);
    timing.receive_memory_ends.push_back(window.end_cycle);
    timing.end_cycle = std::max(timing.end_cycle, window.end_cycle);
  }
  return timing;
}

std::expected<PhaseTransferTiming, ExchangeError> PhaseProgramBuilder::append_transfer_at(
    std::uint16_t sender, std::span<const std::uint16_t> blocked, std::span<const std::uint16_t> receivers,
    const TransferRows& transfer_rows, std::uint32_t offset, std::uint32_t count) {
  const MulticastExchange& rows = transfer_rows.rows();
  // Computing the timing first also rejects an out-of-range receiver index before any preparation.
  OXU_TRY_ASSIGN(PhaseTransferTiming timing, transfer_timing_at(sender, receivers, transfer_rows, offset, count));
  OXU_TRY(check_row_count(receivers, rows));

  // Every tile is checked before any changes; each tile takes at most one
  // sender and one receiver append, and a receiver append does not read the
  // sender rows, so checking both against the unchanged tile is exact.
  if (sender >= tiles_.size()) return std::unexpected(ExchangeError::tile(sender));
  OXU_TRY_ASSIGN(const TileProgramSchedule::PreparedSender prepared_sender,
                 tiles_[sender].prepare_sender_at(rows.sender, offset));

  // Staged holds the sender and the blocked tiles; a blocked tile equal to the sender, a receiver
  // or another blocked tile is a duplicate.
  SmallVector<std::uint16_t, 4> staged{sender};
  const auto is_staged = [&](std::uint16_t tile) {
    return std::find(staged.begin(), staged.end(), tile) != staged.end();
  };
  for (const std::uint16_t tile : blocked) {
    const bool among_receivers = std::find(receivers.begin(), receivers.end(), tile) != receivers.end();
    if (tile == sender || among_receivers || is_staged(tile)) return std::unexpected(ExchangeError::duplicate_tile());
    if (tile >= tiles_.size()) return std::unexpected(ExchangeError::tile(tile));
    staged.push_back(tile);
  }

  Scratch& scratch = scratch_.get();
  auto& prepared_receivers = scratch.prepared_receivers;
  prepared_receivers.clear();
  for (std::size_t r = 0; r < receivers.size(); ++r) {
    const std::uint16_t tile = receivers[r];
    // A tile repeated among the receivers is a duplicate; a receiver may be the sender but not a
    // blocked tile.
    if (std::find(receivers.begin(), receivers.begin() + static_cast<std::ptrdiff_t>(r), tile) !=
        receivers.begin() + static_cast<std::ptrdiff_t>(r)) {
      return std::unexpected(ExchangeError::duplicate_tile());
    }
    if (tile != sender && is_staged(tile)) return std::unexpected(ExchangeError::duplicate_tile());
    if (tile >= tiles_.size()) return std::unexpected(ExchangeError::tile(tile));
    const auto& row_timing = transfer_rows.receiver_timing(r);
    if (!row_timing) return std::unexpected(row_timing.error());
    OXU_TRY_ASSIGN(ScheduledReceiverWindow window, receive_window(transfer_rows, r, tile, *row_timing, offset, count));
    OXU_TRY_ASSIGN(auto prepared, tiles_[tile].prepare_receiver_in(*row_timing, std::move(window), offset, count));
    prepared_receivers.emplace_back(tile, std::move(prepared));
  }

  // Commits run only once every check and preparation above has succeeded.
  tiles_[sender].commit_sender(prepared_sender);
  // Index 0 is the sender, so only the blocked tiles are held, until the send's memory end.
  for (std::size_t b = 1; b < staged.size(); ++b) tiles_[staged[b]].hold_until(timing.send_memory_end);
  for (auto& [tile, prepared] : prepared_receivers) tiles_[tile].commit_receiver(std::move(prepared));

  // A validating search that tried exactly this append on the same tiles
  // has encoded the resulting programs already.
  const std::optional<TrialEncodings>& trial = scratch.trial;
  // The trial is reused only when the generation, sender, offset, count, rows and receiver list
  // all match this append.
  if (trial && trial->builder_generation == generation_ && trial->sender == sender && trial->offset == offset &&
      trial->count == count && trial->rows == rows &&
      std::equal(receivers.begin(), receivers.end(), trial->receivers.begin(), trial->receivers.end())) {
    for (const auto& [tile, encoding] : trial->tiles) tiles_[tile].adopt_encoding(encoding);
  }
  scratch.trial.reset();
  // A new generation marks every remembered receive window and trial from before this append as
  // stale.
  ++generation_;
  return timing;
}

// Charges the work of one trial encoding against the budget counter; with no budget set, nothing
// is charged.
std::expected<void, ExchangeError> PhaseProgramBuilder::charge_validation(
    std::uint16_t sender, std::span<const std::uint16_t> receivers) const {
  if (!validation_budget_) return {};
  if (sender >= tiles_.size()) return std::unexpected(ExchangeError::tile(sender));
  std::uint64_t work = tile_work(tiles_[sender]);
  for (const std::uint16_t tile : receivers) {
    if (tile >= tiles_.size()) return std::unexpected(ExchangeError::tile(tile));
    work = saturating_add_u64(work, tile_work(tiles_[tile]));
  }
  // The compare-exchange loop subtracts only if enough remains, retrying with the reloaded value
  // when another thread has changed the counter; a short budget fails without deducting anything.
  // For example, a sender with 2 rows and 3 events plus one empty receiver costs 6 + 1 = 7.
  std::uint64_t available = validation_budget_->load(std::memory_order_relaxed);
  do {
    if (available < work) return std::unexpected(ExchangeError::validation_budget_exceeded());
  } while (!validation_budget_->compare_exchange_weak(available, available - work, std::memory_order_relaxed));
  return {};
}

// Remembers the last window computed for each receiver row index and returns it when the
// generation, tile, offset, count and row all match; any append bumps the generation, so a window
// never outlives the tile state it was built from.
std::expected<ScheduledReceiverWindow, ExchangeError> PhaseProgramBuilder::receive_window(
    const TransferRows& rows, std::size_t r, std::uint16_t tile, const ReceiveRowTiming& timing, std::uint32_t offset,
    std::uint32_t count) const {
  std::vector<std::optional<RememberedWindow>>& windows = scratch_.get().windows;
  if (windows.size() <= r) windows.resize(r + 1);
  std::optional<RememberedWindow>& kept = windows[r];
  const ExchangeRow& row = rows.rows().receivers[r];
  if (kept && kept->generation == generation_ && kept->tile == tile && kept->offset == offset &&
      kept->count == count && kept->row == row) {
    return kept->window;
  }
  OXU_TRY_ASSIGN(ScheduledReceiverWindow window,
                 scheduled_receive_window(timing, offset, count, tiles_[tile].receive_state()));
  kept = RememberedWindow{generation_, row, offset, count, tile, window};
  return window;
}

std::expected<PhasePrograms, ExchangeError> PhaseProgramBuilder::finish() const {
  PhasePrograms out;
  out.horizon = event_cycles();
  out.tile_horizons.reserve(tiles_.size());
  out.programs.reserve(tiles_.size());
  for (const TileProgramSchedule& tile : tiles_) out.tile_horizons.push_back(tile.horizon());
  for (std::size_t index = 0; index < tiles_.size(); ++index) {
    const TileProgramSchedule& tile = tiles_[index];
    // A tile with horizon 0 has nothing scheduled and gets an empty program without being encoded.
    if (tile.horizon() == 0) {
      out.programs.emplace_back();
      continue;
    }
    OXU_TRY_ASSIGN(const auto encoding, tile.encoded());
    std::vector<std::uint32_t> words = encoding->words.to_vector();
    // Each encoded program is checked by the diagnostic validator before it is returned; the first
    // failure aborts finish.
    OXU_TRY(diagnostic::validate_tile_program(index, tile, words));
    out.programs.emplace_back(std::move(words));
  }
  return out;
}

}  // namespace oxu::exchange
