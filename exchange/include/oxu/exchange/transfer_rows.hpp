#pragma once
// TransferRows: one transfer's program rows with their receive timings.
//
// Placing a transfer asks for the timing of each receiver row at offset 0
// several times: in the offset search, for the timing at the chosen offset
// and when the rows are appended. The timing depends on the row alone, so it
// is computed once, when the TransferRows are made, and kept (an error too)
// for every later question; an error surfaces where a question asks for
// that receiver's timing, as recomputing it would surface it. A TransferRows
// never changes after it is made.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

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
  // `rows` must outlive this object.
  explicit TransferRows(const MulticastExchange& rows) : rows_(rows), receivers_(rows.receivers.size()) {
    for (std::size_t r = 0; r < rows.receivers.size(); ++r) receivers_[r].emplace(receive_row_timing(rows.receivers[r], 0));
  }

  [[nodiscard]] const MulticastExchange& rows() const { return rows_; }

  // receive_row_timing(rows().receivers[r], 0).
  [[nodiscard]] const std::expected<ReceiveRowTiming, ExchangeError>& receiver_timing(std::size_t r) const {
    return *receivers_[r];
  }

 private:
  const MulticastExchange& rows_;
  ReceiverSlots<std::expected<ReceiveRowTiming, ExchangeError>> receivers_;
};

}  // namespace oxu::exchange
