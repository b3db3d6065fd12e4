#pragma once
// PlacementLog: why each transfer starts where it was placed.
//
// A placement starts from the caller's request (the completion of the
// memory-dependency predecessor that ends last, or 0) and is then moved
// later, step by step, by the tiles' program rows and by the memory windows
// already placed, until nothing moves it. Given a log, a placement records
// every one of these moves with its cause; without one it does exactly the
// same work and records nothing. A log changes no choice of the scheduler.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/exchange/offset_move.hpp"

namespace oxu::codegen {

enum class StartCause : std::uint8_t {
  Start,         // nothing moved it: the request was 0
  Dependency,    // the request: a memory-dependency predecessor's completion
  TileBusy,      // an endpoint's sender or receiver was still used by an earlier transfer
  MemoryWindow,  // a memory window of an earlier transfer on a shared element
  RowTiming,     // a rule of the program rows (control clash, instruction alignment)
};

// "start", "dependency", "tile-busy", "memory-window", "row-timing".
[[nodiscard]] const char* start_cause_name(StartCause cause);

// One raise of the placement's offset from `from` to `to`.
struct StartMove {
  StartCause cause = StartCause::Start;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  // The earlier transfer it waited for; absent for the row-timing rules.
  std::optional<std::size_t> by;
  // Where: the endpoint tile and which of the transfer's own activities sits
  // there (tile-busy, row-timing), the tile of the window (memory-window) or
  // of the shared memory (dependency).
  std::uint16_t tile = 0;
  ExchangeActivityKind kind = ExchangeActivityKind::Send;
  // The cycle waited for: the end of `by`'s activity, window or transfer.
  std::uint32_t bound_cycle = 0;
  // The builder's rule (tile-busy and row-timing moves).
  std::optional<exchange::OffsetRule> rule;
  // The address of the memory waited for: the window's first address
  // (memory-window) or the first byte both transfers touch (dependency).
  std::optional<std::uint32_t> address;
  friend bool operator==(const StartMove&, const StartMove&) = default;
};

struct PlacementWhy {
  bool placed = false;
  std::uint32_t request = 0;
  std::uint32_t offset = 0;      // where the search ended
  std::vector<StartMove> moves;  // in the order they happened; each starts where the last ended
  friend bool operator==(const PlacementWhy&, const PlacementWhy&) = default;
};

class PlacementLog {
 public:
  explicit PlacementLog(std::size_t transfers) : placements_(transfers) {}

  [[nodiscard]] const PlacementWhy& of(std::size_t transfer) const { return placements_.at(transfer); }
  [[nodiscard]] std::size_t size() const { return placements_.size(); }

  // Used by the placement: the record of `transfer`, started afresh at its
  // request (a placement tried again replaces the earlier record).
  [[nodiscard]] PlacementWhy& start_record(std::size_t transfer, std::uint32_t request);

 private:
  std::vector<PlacementWhy> placements_;
};

}  // namespace oxu::codegen
