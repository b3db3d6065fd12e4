#pragma once
// PhaseProgramBuilder: the exchange program schedules of every tile of one
// phase, and the only way the scheduler changes them.
//
// Per transfer the scheduler asks for the earliest offset at which the
// transfer's rows fit every involved tile (the cycle at which the Sync of
// all its rows runs), for the transfer's timing at an offset, and then
// appends it there. finish() encodes and checks every tile's program.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "oxu/exchange/encoding/scheduled_program.hpp"

#include "oxu/exchange/error.hpp"
#include "oxu/exchange/offset_move.hpp"
#include "oxu/exchange/scratch_slot.hpp"
#include "oxu/exchange/small_vector.hpp"
#include "oxu/exchange/tile_program_schedule.hpp"
#include "oxu/exchange/topology.hpp"
#include "oxu/exchange/transfer_rows.hpp"

namespace oxu::exchange {

// Absolute cycles of one transfer placed at an offset.
struct PhaseTransferTiming {
  // Per receiver; most transfers have few, kept without a heap allocation.
  using PerReceiver = SmallVector<std::uint32_t, 4>;
  PerReceiver receive_starts;       // per receiver: the receive pointer is set
  PerReceiver receive_bus_ends;     // per receiver: payload_end
  PerReceiver receive_memory_ends;  // per receiver: window end
  std::uint32_t send_start = 0;
  std::uint32_t send_bus_end = 0;
  std::uint32_t send_memory_end = 0;  // the sender row reaches its Return
  std::uint32_t end_cycle = 0;        // max of send_memory_end and receive_memory_ends
  friend bool operator==(const PhaseTransferTiming&, const PhaseTransferTiming&) = default;
};

struct PhasePrograms {
  std::vector<std::optional<std::vector<std::uint32_t>>> programs;  // absent for an untouched tile
  std::vector<std::uint32_t> tile_horizons;
  std::uint32_t horizon = 0;
  friend bool operator==(const PhasePrograms&, const PhasePrograms&) = default;
};

// Whether an offset search ends with a trial encoding of the involved tiles
// (validating: the offset found also encodes) or not (deferred: the finished
// programs are checked once, by finish()).
enum class OffsetSearch { Validating, Deferred };

// A copy is the same schedule, to be continued on its own: its tiles are its
// own, and its working storage starts empty. Copies share the validation
// budget. The budget bounds the encoding work spent on one phase's schedule
// and on everything continued from it; a copy made to try something from
// the same state is part of the same search, and drawing on one budget
// keeps that search bounded however many copies it tries. A schedule that
// is not continued from another gets a budget of its own
// (with_validation_budget).
class PhaseProgramBuilder {
 public:
  explicit PhaseProgramBuilder(std::uint16_t tile_count);

  // The builder with a new work budget for validating searches, shared by
  // the builder's copies.
  [[nodiscard]] PhaseProgramBuilder with_validation_budget(std::uint64_t budget) &&;

  // Room on `tile` for the rows of `sends` transfers it sends and
  // `receives` transfers it receives (a hint; nothing else changes).
  void reserve(std::uint16_t tile, std::size_t sends, std::size_t receives);

  // The current length of the phase: the largest tile horizon.
  [[nodiscard]] std::uint32_t event_cycles() const;

  // The rows of a transfer come as TransferRows: a caller that asks several
  // questions about one transfer passes one TransferRows to all of them, so
  // that the rows' timings are computed once.
  //
  // The questions below are const: they leave the tiles as they are. What
  // they write is the builder's working storage, which carries nothing from
  // one question to the next but memos that check what they were made for.

  // Earliest offset >= `start` at which the transfer fits, with a trial
  // encoding of every involved tile (validating) or without it (deferred).
  // `blocked` are tiles that must be idle while the sender sends. With
  // `moves`, every raise of the offset is appended to it with the rule that
  // made it; the result is the same with or without it.
  [[nodiscard]] std::expected<std::uint32_t, ExchangeError> earliest_transfer_offset(
      std::uint16_t sender, std::span<const std::uint16_t> blocked, std::span<const std::uint16_t> receivers,
      const TransferRows& rows, std::uint32_t count, std::uint32_t start, OffsetSearch search,
      OffsetMoves* moves = nullptr) const;

  [[nodiscard]] std::expected<PhaseTransferTiming, ExchangeError> transfer_timing_at(
      std::uint16_t sender, std::span<const std::uint16_t> receivers, const TransferRows& rows, std::uint32_t offset,
      std::uint32_t count) const;

  // Appends the transfer at `offset`; on error no tile changes.
  [[nodiscard]] std::expected<PhaseTransferTiming, ExchangeError> append_transfer_at(
      std::uint16_t sender, std::span<const std::uint16_t> blocked, std::span<const std::uint16_t> receivers,
      const TransferRows& rows, std::uint32_t offset, std::uint32_t count);

  [[nodiscard]] std::expected<PhasePrograms, ExchangeError> finish() const;

  // Draws from the validation budget what a validating search for this
  // sender and these receivers draws before its trial encoding. A caller
  // that would search again from the offset a validating search has just
  // returned, with no tile changed, gets that offset and the same trial
  // outcome back; the budget is all that the repeated search changes.
  [[nodiscard]] std::expected<void, ExchangeError> charge_validation(std::uint16_t sender,
                                                                     std::span<const std::uint16_t> receivers) const;

  [[nodiscard]] const std::vector<TileProgramSchedule>& tiles() const { return tiles_; }
  [[nodiscard]] const std::shared_ptr<std::atomic<std::uint64_t>>& validation_budget() const {
    return validation_budget_;
  }

 private:
  // The earliest offset >= `start` that the sender, the blocked tiles and
  // every receiver allow: the fixed point of their adjustments, each of which
  // only raises the offset.
  [[nodiscard]] std::expected<std::uint32_t, ExchangeError> settled_offset(
      std::uint16_t sender, const SenderRowTiming& send, std::span<const std::uint16_t> blocked,
      std::span<const std::uint16_t> receivers, const TransferRows& rows, std::uint32_t count, std::uint32_t start,
      OffsetMoves* moves) const;
  // The earliest offset >= `offset` at which receiver r's row follows the
  // tile's current receive stream and its window collides with nothing.
  [[nodiscard]] std::expected<std::uint32_t, ExchangeError> receiver_offset(const TransferRows& rows, std::size_t r,
                                                                            std::uint16_t tile, std::uint32_t count,
                                                                            std::uint32_t offset,
                                                                            OffsetMoves* moves) const;
  // Encodes copies of the involved tiles with the transfer at `offset`; on
  // success the encodings are kept in the working storage for the commit to
  // adopt.
  [[nodiscard]] std::expected<void, ExchangeError> trial_encode(std::uint16_t sender,
                                                                std::span<const std::uint16_t> receivers,
                                                                const TransferRows& rows, std::uint32_t count,
                                                                std::uint32_t offset) const;

  // scheduled_receive_window of receiver r of `rows` on `tile`, remembered
  // for the transfer's next question at the same offset.
  [[nodiscard]] std::expected<ScheduledReceiverWindow, ExchangeError> receive_window(const TransferRows& rows,
                                                                                     std::size_t r, std::uint16_t tile,
                                                                                     const ReceiveRowTiming& timing,
                                                                                     std::uint32_t offset,
                                                                                     std::uint32_t count) const;

  // What the last validating search made of a transfer: the encoding of
  // every tile with the transfer appended at `offset`, the last one made of
  // each tile last. An append of exactly that transfer to the unchanged
  // tiles adopts them instead of encoding the same programs again.
  struct TrialEncodings {
    std::uint64_t builder_generation = 0;
    MulticastExchange rows;
    std::uint16_t sender = 0;
    SmallVector<std::uint16_t, 4> receivers;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::vector<std::pair<std::uint16_t, std::shared_ptr<const encoding::EncodedSchedule>>> tiles;
  };
  // The last receive window computed for one receiver row, with what it was
  // computed for: the builder's generation (its tiles unchanged), the row,
  // the tile, the offset and the count. The search, the timing and the
  // append of one transfer ask for the same window at the final offset.
  struct RememberedWindow {
    std::uint64_t generation = 0;
    ExchangeRow row{};
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::uint16_t tile = 0;
    ScheduledReceiverWindow window;
  };
  // Working storage reused from one transfer to the next: the copies of the
  // tiles that a validating search tries a transfer on, the receivers an
  // append has checked, and the two memos above (windows by receiver index).
  struct Scratch {
    TileProgramSchedule sender;
    TileProgramSchedule receiver;
    std::vector<std::pair<std::uint16_t, TileProgramSchedule::PreparedReceiver>> prepared_receivers;
    std::optional<TrialEncodings> trial;
    std::vector<std::optional<RememberedWindow>> windows;
  };

  std::vector<TileProgramSchedule> tiles_;
  std::shared_ptr<std::atomic<std::uint64_t>> validation_budget_;
  std::uint64_t generation_ = 0;  // raised by every append
  ScratchSlot<Scratch> scratch_;
};

}  // namespace oxu::exchange
