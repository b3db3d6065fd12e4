/*
 * Keeps one tile's program as sender rows sorted by start and never overlapping, receive events
 * sorted by cycle, the state left by the last receive, a horizon and a busy hold. Each append runs
 * in two steps: a const prepare computes timing and rejects overlaps or unencodable placements
 * without touching the schedule, then a commit applies the result, so a failed append changes
 * nothing. Each commit first calls invalidate, which moves a cached encoding aside as the previous
 * one, and then lowers the dirty indices to the first sender row or receive event it changed.
 * encoded() builds from that previous encoding and those indices, and caches the result until the
 * next commit.
 */
#include "oxu/exchange/tile_program_schedule.hpp"

#include <algorithm>

#include "oxu/exchange/assertion.hpp"
#include "oxu/exchange/checked.hpp"
#include "oxu/exchange/result.hpp"

namespace oxu::exchange {
namespace {

bool by_cycle(const ReceiveEvent& a, const ReceiveEvent& b) { return a.cycle < b.cycle; }

// The value of the row's paired format start event, when it has one.
std::optional<std::uint32_t> paired_format_value(const ReceiveRowTiming& timing) {
  if (!timing.paired_start) return std::nullopt;
  for (const ReceiveEvent& event : timing.events) {
    if (event.kind == ReceiveEventKind::PairedFormat && event.cycle == *timing.paired_start) {
      // Keeps only the low 18 bits of the event's word.
      return event.word & 0x3FFFF;
    }
  }
  return std::nullopt;
}

}  // namespace

void TileProgramSchedule::invalidate() {
  // With no cached encoding the dirty indices are left alone, so several appends between two
  // encodings keep the lowest index any of them set, and the same previous encoding.
  if (!encoding_cache_) return;
  previous_encoding_ = std::move(encoding_cache_);
  encoding_cache_.reset();
  // Resetting to the current sizes marks nothing as changed yet; callers then lower these to what
  // they touch, so this has to run before they do.
  sender_dirty_from_ = senders_.rows().size();
  receive_dirty_from_ = receive_events_.size();
}

bool TileProgramSchedule::receive_control_near(std::uint32_t cycle) const {
  const auto next =
      std::lower_bound(receive_events_.begin(), receive_events_.end(), ReceiveEvent{cycle, 0, {}}, by_cycle);
  // True when the first event at or after cycle falls on cycle or cycle + 1; saturating_add keeps
  // the top cycle from wrapping. E.g. a send at 10 with a control at 11 is rejected, and one at 9
  // is accepted.
  return next != receive_events_.end() && next->cycle <= saturating_add(cycle, 1);
}

std::expected<TileProgramSchedule::PreparedSender, ExchangeError> TileProgramSchedule::prepare_sender_at(
    const ExchangeRow& row, std::uint32_t offset) const {
  OXU_TRY_ASSIGN(const SenderRowTiming timing, sender_row_timing(row, offset));
  const std::vector<ScheduledSenderRow>& rows = senders_.rows();
  // Rows are disjoint, so only the two neighbours of this insertion point can overlap; a row that
  // ends exactly where the next starts passes.
  const auto at = std::lower_bound(rows.begin(), rows.end(), timing.start_cycle,
                                   [](const ScheduledSenderRow& s, std::uint32_t start) { return s.start_cycle < start; });
  const auto index = static_cast<std::size_t>(at - rows.begin());
  // Sender rows of a tile never overlap: premise (S) of the phase's lower
  // bound (codegen/src/exchange/phase_lower_bound.cpp).
  if ((index > 0 && rows[index - 1].end_cycle > timing.start_cycle) ||
      (index < rows.size() && rows[index].start_cycle < timing.end_cycle)) {
    return std::unexpected(ExchangeError::schedule("overlapping outgoing messages"));
  }
  if (receive_control_near(timing.start_cycle)) {
    return std::unexpected(ExchangeError::schedule("unencodable initial send control"));
  }
  // The index is only valid if no other sender row is committed between this prepare and its
  // commit.
  return PreparedSender{ScheduledSenderRow{row, timing.start_cycle, timing.end_cycle}, index, timing.horizon};
}

void TileProgramSchedule::commit_sender(const PreparedSender& prepared) {
  invalidate();
  // This must follow invalidate, which would otherwise reset the dirty index back to the row
  // count.
  sender_dirty_from_ = std::min(sender_dirty_from_, prepared.index);
  horizon_ = std::max(horizon_, prepared.horizon);
  senders_.insert(prepared.index, prepared.row);
}

std::expected<void, ExchangeError> TileProgramSchedule::append_sender_at(const ExchangeRow& row, std::uint32_t offset) {
  OXU_TRY_ASSIGN(const PreparedSender prepared, prepare_sender_at(row, offset));
  commit_sender(prepared);
  return {};
}

std::expected<TileProgramSchedule::PreparedReceiver, ExchangeError> TileProgramSchedule::prepare_receiver_at(
    const ExchangeRow& row, std::uint32_t offset, std::uint32_t count) const {
  OXU_TRY_ASSIGN(const ReceiveRowTiming timing, receive_row_timing(row, 0));
  return prepare_receiver_at(timing, offset, count);
}

std::expected<TileProgramSchedule::PreparedReceiver, ExchangeError> TileProgramSchedule::prepare_receiver_at(
    const ReceiveRowTiming& timing, std::uint32_t offset, std::uint32_t count) const {
  OXU_TRY_ASSIGN(ScheduledReceiverWindow window, scheduled_receive_window(timing, offset, count, receive_state_));
  return prepare_receiver_in(timing, std::move(window), offset, count);
}

std::expected<TileProgramSchedule::PreparedReceiver, ExchangeError> TileProgramSchedule::prepare_receiver_in(
    const ReceiveRowTiming& timing, ScheduledReceiverWindow window, std::uint32_t offset, std::uint32_t count) const {
  std::optional<std::uint32_t> next_address;
  if (window.pointer_address) {
    // Each word takes 8 bytes when paired and 4 otherwise, so 10 unpaired words advance the
    // address by 40; both the multiply and the add are checked.
    const auto bytes = checked_mul(count, timing.paired ? 8 : 4);
    const auto next = bytes ? checked_add(*window.pointer_address, *bytes) : std::nullopt;
    if (!next) return std::unexpected(ExchangeError::schedule("receive address overflow"));
    next_address = next;
  }
  // Receive streams and payloads of a tile never overlap: premise (R) of the
  // phase's lower bound (codegen/src/exchange/phase_lower_bound.cpp).
  if (receive_state_ &&
      (window.stream_start < receive_state_->stream_end || window.pointer_cycle < receive_state_->payload_end)) {
    return std::unexpected(ExchangeError::schedule("overlapping receive streams"));
  }
  std::optional<std::uint32_t> paired_end;
  if (timing.paired_end) {
    // The window moved every present cycle of the row by the offset already.
    paired_end = checked_add(offset, *timing.paired_end);
    if (!paired_end) return std::unexpected(ExchangeError::schedule("receive offset overflow"));
  }
  ReceiveState next_state{
      .paired_format = paired_format_value(timing),
      .paired_end = paired_end,
      .next_address = next_address,
      .stream_end = window.stream_end,
      .payload_end = window.payload_end,
      .paired = timing.paired,
  };
  return PreparedReceiver{std::move(window), next_state, timing.paired};
}

bool TileProgramSchedule::removed_by_receiver(const ReceiveEvent& existing, const ScheduledReceiverWindow& window,
                                              bool row_paired) const {
  if (!receive_state_) return false;
  const ReceiveState& state = *receive_state_;
  // A window that continues the paired format drops the previous PairedFormat event at the old
  // paired end.
  if (window.continues_paired_format && state.paired_end && existing.kind == ReceiveEventKind::PairedFormat &&
      existing.cycle == *state.paired_end) {
    return true;
  }
  // Otherwise only an event exactly at the previous stream end can be removed, and only when the
  // new stream starts right there.
  if (window.stream_start != state.stream_end || existing.cycle != state.stream_end) return false;
  // Two unpaired streams in a row drop the old Teardown; two paired streams drop the
  // PairedTeardown only if the format continues; a mix of paired and unpaired keeps both.
  if (!state.paired && !row_paired) return existing.kind == ReceiveEventKind::Teardown;
  if (state.paired && row_paired && window.continues_paired_format) {
    return existing.kind == ReceiveEventKind::PairedTeardown;
  }
  return false;
}

ScheduledReceiverWindow TileProgramSchedule::commit_receiver(PreparedReceiver prepared) {
  const ScheduledReceiverWindow& window = prepared.window;
  invalidate();

  if (receive_state_) {
    // Only events at the previous stream end or paired format end can go.
    SmallVector<std::size_t, 4> removed;
    const auto collect_at = [&](std::uint32_t cycle) {
      const auto [first, last] =
          std::equal_range(receive_events_.begin(), receive_events_.end(), ReceiveEvent{cycle, 0, {}}, by_cycle);
      for (auto it = first; it != last; ++it) {
        if (removed_by_receiver(*it, window, prepared.paired)) {
          removed.push_back(static_cast<std::size_t>(it - receive_events_.begin()));
        }
      }
    };
    collect_at(receive_state_->stream_end);
    // The second lookup is skipped when both cycles are equal, so no index can be collected twice.
    if (receive_state_->paired_end && *receive_state_->paired_end != receive_state_->stream_end) {
      collect_at(*receive_state_->paired_end);
    }
    // Erasing from the highest index down keeps the lower indices valid; after the sort, front()
    // is the lowest changed position.
    std::sort(removed.begin(), removed.end());
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
      receive_events_.erase(receive_events_.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    if (!removed.empty()) receive_dirty_from_ = std::min(receive_dirty_from_, removed.front());
  }

  for (const ReceiveEvent& event : window.events) {
    // upper_bound puts a new event after existing ones on the same cycle, so the list stays sorted
    // and equal-cycle events keep their arrival order.
    const auto at = std::upper_bound(receive_events_.begin(), receive_events_.end(), event, by_cycle);
    // Each position is taken before its insert; the running minimum covers every index changed by
    // this commit.
    receive_dirty_from_ = std::min(receive_dirty_from_, static_cast<std::size_t>(at - receive_events_.begin()));
    receive_events_.insert(at, event);
  }
  horizon_ = std::max(horizon_, window.end_cycle);
  // Replaced only after removal and insertion, which need the previous state.
  receive_state_ = prepared.next_state;
  return std::move(prepared.window);
}

std::expected<ScheduledReceiverWindow, ExchangeError> TileProgramSchedule::append_receiver_at(const ExchangeRow& row,
                                                                                              std::uint32_t offset,
                                                                                              std::uint32_t count) {
  OXU_TRY_ASSIGN(PreparedReceiver prepared, prepare_receiver_at(row, offset, count));
  return commit_receiver(std::move(prepared));
}

std::expected<ScheduledReceiverWindow, ExchangeError> TileProgramSchedule::append_receiver_at(
    const ReceiveRowTiming& timing, std::uint32_t offset, std::uint32_t count) {
  OXU_TRY_ASSIGN(PreparedReceiver prepared, prepare_receiver_at(timing, offset, count));
  return commit_receiver(std::move(prepared));
}

// The hold only grows: premise (S) of the phase's lower bound
// (codegen/src/exchange/phase_lower_bound.cpp) counts on sends after it.
void TileProgramSchedule::hold_until(std::uint32_t until) {
  invalidate();
  busy_until_ = std::max(busy_until_, until);
  horizon_ = std::max(horizon_, until);
}

std::expected<std::shared_ptr<const encoding::EncodedSchedule>, ExchangeError> TileProgramSchedule::encoded() const {
  // Copies of the schedule share this pointer to a const encoding; a later commit moves it aside
  // instead of changing it.
  if (encoding_cache_) return encoding_cache_;
  // The dirty indices go to the builder with the previous encoding and mark the first sender row
  // and receive event changed since it was built.
  const encoding::PreviousEncoding previous{previous_encoding_, sender_dirty_from_, receive_dirty_from_};
  OXU_TRY_ASSIGN(encoding::EncodedSchedule built,
                 encoding::build_scheduled_program(senders_.rows(), receive_events_, horizon_, previous));
  encoding_cache_ = std::make_shared<const encoding::EncodedSchedule>(std::move(built));
  internal_assert(encoding_cache_ != nullptr, "successful encoding was cached");
  return encoding_cache_;
}

}  // namespace oxu::exchange
