#pragma once
// A scheduled phase laid out for drawing: every bus activity with its tile,
// the tracks it is drawn on, per-tile busy and idle cycles, the ten busiest
// tiles and the critical chain. Built from the scheduler's output alone; it
// changes nothing and decides nothing about the schedule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/phase_lower_bound.hpp"
#include "oxu/codegen/placement_log.hpp"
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

using codegen::StartCause;

// One transfer of the critical chain, and the gap before it.
//
// The links cover the horizon without overlap, earliest first: the first
// link's gap runs from cycle 0, each link's cycles run from its start to
// where the next link's gap begins, and the last link ends at the horizon.
// A link starts at its transfer's first cycle (or where the next link
// starts, when the two overlap) and ends when it released what the next
// link waited for (or where the next link starts, if that is earlier).
struct ChainLink {
  std::uint32_t transfer = 0;
  std::size_t activity = 0;  // index into PhaseTimeline::activities: where the link's start was decided
  std::uint32_t start = 0;   // the link's own cycles: [start, end)
  std::uint32_t end = 0;
  std::uint32_t gap = 0;  // cycles before `start`, back to the previous link's end (or cycle 0)
  // What the link waited for in the gap: an earlier transfer `by` (tile-busy,
  // dependency, memory-window), or nothing (start: the first link).
  StartCause cause = StartCause::Start;
  std::optional<std::uint32_t> by{};
  // The cycles of the gap that rules of the program rows added after the
  // wait (row timing); the rest of the gap is the wait itself.
  std::uint32_t row_timing = 0;
  std::optional<exchange::OffsetRule> rule{};  // the builder's rule behind the wait, if it was one
  std::optional<std::uint32_t> address{};     // the memory waited for (memory-window, dependency)
  // The cycle at which what the link waited for let it go (absent for the
  // first link). Above `start` when the transfer's first cycle came before
  // the end of its wait: another activity of it (its send) ran meanwhile,
  // and the previous link's cycles end at `start`.
  std::optional<std::uint32_t> waited_until{};
  friend bool operator==(const ChainLink&, const ChainLink&) = default;
};

// Where the horizon's cycles went along the chain; the fields add up to the
// horizon.
struct ChainCycles {
  std::uint32_t busy = 0;
  std::uint32_t tile_busy = 0;
  std::uint32_t dependency = 0;
  std::uint32_t memory_window = 0;
  std::uint32_t row_timing = 0;
  std::uint32_t start = 0;
  [[nodiscard]] std::uint64_t total() const {
    return std::uint64_t{busy} + tile_busy + dependency + memory_window + row_timing + start;
  }
  friend bool operator==(const ChainCycles&, const ChainCycles&) = default;
};

struct CriticalChain {
  std::vector<ChainLink> links{};  // earliest first
  ChainCycles cycles{};
  // The activity that sets the horizon (its memory window ends last), an
  // activity of the last link's transfer; absent without activities.
  std::optional<std::size_t> horizon_activity{};
};

struct PhaseTimeline {
  std::uint32_t phase = 0;
  std::uint32_t horizon = 0;
  // The phase's bounds as the scheduler library computes them: the endpoint
  // bound (the bench's) and the tighter one, each with what set it.
  codegen::PhaseLowerBound bound{};
  std::vector<TimelineActivity> activities{};  // tile by tile, each tile's in stored order
  std::vector<TimelineTransfer> transfers{};   // by transfer index
  std::vector<TileSummary> tiles{};            // every logical tile, ascending
  std::vector<std::uint16_t> busiest{};        // up to ten tiles, busiest first
  CriticalChain chain{};
};

// Lays out one scheduled phase. `physical` gives each logical tile's physical
// id; the phase must have passed the invariant checker, `placements` says
// why each of its transfers starts where it does, and `bound` is the phase's
// codegen::phase_lower_bound.
[[nodiscard]] PhaseTimeline build_timeline(const codegen::ExchangeScheduleProblem& problem,
                                           const codegen::PhysicalExchangePhase& scheduled,
                                           const codegen::PlacementLog& placements,
                                           const codegen::PhaseLowerBound& bound,
                                           std::span<const std::uint16_t> physical);

}  // namespace oxu::trace
