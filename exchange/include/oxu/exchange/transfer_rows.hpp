#pragma once
// TransferRows: one transfer's program rows with their receive timings.
//
// Placing a transfer asks for the timing of each receiver row at offset 0
// several times: in the offset search, for the timing at the chosen offset
// and when the rows are appended. The timing depends on the row alone, so it
// is computed once, on first use, and kept (an error too) for the transfer's
// later questions. Being computed at first use, an error surfaces exactly
// where recomputing it would have surfaced it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "oxu/exchange/encoding/scheduled_program.hpp"
#include "oxu/exchange/error.hpp"
#include "oxu/exchange/row_timing.hpp"
#include "oxu/exchange/topology.hpp"

namespace oxu::exchange {

// One slot per receiver row: the first two inside the object (most
// transfers have one or two receivers), the others on the heap.
template <typename T>
class ReceiverSlots {
 public:
  explicit ReceiverSlots(std::size_t receivers) {
    if (receivers > kInline) overflow_.resize(receivers - kInline);
  }
  [[nodiscard]] std::optional<T>& operator[](std::size_t r) {
    return r < kInline ? inline_[r] : overflow_[r - kInline];
  }
  [[nodiscard]] const std::optional<T>& operator[](std::size_t r) const {
    return r < kInline ? inline_[r] : overflow_[r - kInline];
  }

 private:
  static constexpr std::size_t kInline = 2;
  std::array<std::optional<T>, kInline> inline_;
  std::vector<std::optional<T>> overflow_;
};

class TransferRows {
 public:
  // `rows` must outlive this object. The conversion is implicit: a
  // MulticastExchange passed where TransferRows are expected answers one
  // question with timings of its own.
  TransferRows(const MulticastExchange& rows)  // NOLINT(google-explicit-constructor)
      : rows_(rows), receivers_(rows.receivers.size()), windows_(rows.receivers.size()) {}

  [[nodiscard]] const MulticastExchange& rows() const { return rows_; }

  // What the last validating search made of this transfer: the encoding of
  // every tile with the transfer appended at `offset`, the last one made of
  // each tile last. The builder adopts them when it then appends exactly
  // that to the unchanged tiles, instead of encoding the same programs again.
  struct TrialEncodings {
    std::uint64_t builder_generation = 0;
    std::uint16_t sender = 0;
    SmallVector<std::uint16_t, 4> receivers;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::vector<std::pair<std::uint16_t, std::shared_ptr<const encoding::EncodedSchedule>>> tiles;
  };
  [[nodiscard]] std::optional<TrialEncodings>& trial() const { return trial_; }

  // The last receive window computed for receiver r, with what it was
  // computed for: the builder's generation (its tiles unchanged), the tile,
  // the offset and the count. The search, the timing and the append of one
  // transfer ask for the same window at the final offset.
  [[nodiscard]] const ScheduledReceiverWindow* remembered_window(std::size_t r, std::uint64_t generation,
                                                                 std::uint16_t tile, std::uint32_t offset,
                                                                 std::uint32_t count) const {
    if (!windows_[r]) return nullptr;
    const RememberedWindow& kept = *windows_[r];
    const bool same =
        kept.generation == generation && kept.tile == tile && kept.offset == offset && kept.count == count;
    return same ? &kept.window : nullptr;
  }
  void remember_window(std::size_t r, std::uint64_t generation, std::uint16_t tile, std::uint32_t offset,
                       std::uint32_t count, const ScheduledReceiverWindow& window) const {
    windows_[r] = RememberedWindow{generation, offset, count, tile, window};
  }

  // receive_row_timing(rows().receivers[r], 0), computed on first use.
  [[nodiscard]] const std::expected<ReceiveRowTiming, ExchangeError>& receiver_timing(std::size_t r) const {
    std::optional<std::expected<ReceiveRowTiming, ExchangeError>>& timing = receivers_[r];
    if (!timing) timing.emplace(receive_row_timing(rows_.receivers[r], 0));
    return *timing;
  }

 private:
  struct RememberedWindow {
    std::uint64_t generation = 0;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::uint16_t tile = 0;
    ScheduledReceiverWindow window;
  };

  const MulticastExchange& rows_;
  mutable ReceiverSlots<std::expected<ReceiveRowTiming, ExchangeError>> receivers_;
  mutable std::optional<TrialEncodings> trial_;
  mutable ReceiverSlots<RememberedWindow> windows_;
};

}  // namespace oxu::exchange
