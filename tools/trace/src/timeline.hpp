#pragma once
// A scheduled phase laid out for drawing: every bus activity with its tile,
// the tracks it is drawn on, per-tile busy and idle cycles, the ten busiest
// tiles and the critical chain. Built from the scheduler's output alone; it
// changes nothing and decides nothing about the schedule.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/codegen/snapshot.hpp"

namespace oxu::trace {

using codegen::ExchangeActivityKind;

// The tile resource an activity occupies: the sender (Send and PartnerBusy)
// or the receiver (Receive). The two run at the same time on one tile.
enum class Side : std::uint8_t { Send, Receive };

[[nodiscard]] Side side_of(ExchangeActivityKind kind);

struct TimelineActivity {
  std::uint16_t tile = 0;   // logical tile
  std::uint16_t track = 0;  // index into the tile's tracks
  std::uint32_t transfer = 0;
  ExchangeActivityKind kind = ExchangeActivityKind::Send;
  std::uint32_t start = 0;  // bus interval [start, end)
  std::uint32_t end = 0;
  std::uint32_t memory_end = 0;  // memory window [start, memory_end)
  std::uint32_t address = 0;     // first source address, or the destination address
};

// The transfer as the snapshot gives it, for details shown with its activities.
struct TimelineTransfer {
  std::uint16_t source = 0;
  bool paired = false;  // Paired64
  std::uint32_t words = 0;
  std::uint32_t address = 0;  // first source address
  std::vector<codegen::ExchangeScheduleDestination> destinations{};
};

// A tile's tracks: one when nothing on the tile overlaps; otherwise the
// sender's activities on their own track(s) and the receiver's on theirs, so
// that no two activities of one track overlap.
struct TileTrack {
  Side side = Side::Send;
  bool whole_tile = false;  // the tile's only track, holding both sides
};

struct TileSummary {
  std::uint16_t logical = 0;
  std::uint16_t physical = 0;
  std::uint32_t busy_send = 0;     // cycles covered by Send and PartnerBusy bus intervals
  std::uint32_t busy_receive = 0;  // cycles covered by Receive bus intervals
  std::uint32_t idle = 0;          // cycles before the horizon with neither
  std::size_t program_words = 0;
  std::vector<TileTrack> tracks{};  // empty for a tile without activities
};

// One transfer of the critical chain. `waited` is the activity whose start
// was held by the previous link (on the same tile side), `ended` the
// activity that holds the next link (for the last link: the activity that
// ends last); they may be the same activity.
struct CriticalLink {
  std::uint32_t transfer = 0;
  std::size_t waited = 0;  // index into PhaseTimeline::activities
  std::size_t ended = 0;
  std::uint32_t gap_before = 0;  // idle cycles on the waited side before `waited` started
};

struct CriticalChain {
  std::vector<CriticalLink> links{};  // earliest first
  // The earliest link had nothing before it on any of its tiles: it is
  // measured from cycle 0. Its gap_before is then its own start cycle.
  [[nodiscard]] bool starts_at_cycle_zero() const { return !links.empty() && links.front().gap_before == 0; }
};

struct PhaseTimeline {
  std::uint32_t phase = 0;
  std::uint32_t horizon = 0;
  std::uint32_t lower_bound = 0;
  std::vector<TimelineActivity> activities{};  // tile by tile, each tile's in stored order
  std::vector<TimelineTransfer> transfers{};   // by transfer index
  std::vector<TileSummary> tiles{};            // every logical tile, ascending
  std::vector<std::uint16_t> busiest{};        // up to ten tiles, busiest first
  CriticalChain chain{};
};

// Lays out one scheduled phase. `physical` gives each logical tile's physical
// id; the scheduled phase must have passed the invariant checker.
[[nodiscard]] PhaseTimeline build_timeline(const codegen::ExchangeScheduleProblem& problem,
                                           const codegen::PhysicalExchangePhase& scheduled,
                                           std::span<const std::uint16_t> physical);

}  // namespace oxu::trace
