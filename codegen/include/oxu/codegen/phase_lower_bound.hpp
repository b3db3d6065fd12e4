#pragma once
// Lower bounds on the horizon of one phase: cycle counts that no schedule
// the scheduler can place beats, whatever the order of its transfers. The
// one home of both bounds the tools report: the endpoint bound (the bench's
// endpointLowerBoundCycles) and the tighter phase bound (lowerBoundCycles of
// oxu-explore and oxu-trace), each with what set it.
//
// Three bounds, each proven where it is computed: the most items one tile
// sends or receives (the endpoint bound); per exclusive resource of a tile
// (its sender, its incoming stream, its receive pointer, a memory element),
// the work it must serve plus the cycles around that work that no
// placement avoids (the tile bound); and the longest chain of memory
// dependencies, each transfer of it as short as its rows allow (the chain
// bound). The phase's horizon is at least the largest of them.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/materialized_schedule.hpp"
#include "oxu/codegen/pending_transfer.hpp"

namespace oxu::codegen {

// What holds the work that sets a bound.
enum class BoundResource : std::uint8_t {
  Sends,           // endpoint: the items a tile sends (a Paired64 partner counting as sending)
  Receives,        // endpoint: the items a tile receives
  Sender,          // tile: the tile's sender (its sends and the holds of Paired64 partners)
  ReceiveStream,   // tile: its incoming stream
  ReceivePointer,  // tile: its receive pointer (the payloads written)
  MemoryElement,   // tile: one memory element it both reads and writes
  Dependencies,    // chain: a chain of memory dependencies
};

// "sends", "receives", "sender", "receive-stream", "receive-pointer",
// "memory-element", "dependencies".
[[nodiscard]] std::string_view bound_resource_name(BoundResource resource);

// What set one bound: the resource and its logical tile; for a memory
// element, the element's first byte address; for a dependency chain, the
// transfer that starts it (its tile is that transfer's source).
struct BoundSetter {
  BoundResource resource = BoundResource::Sends;
  std::uint16_t tile = 0;
  std::optional<std::uint32_t> address{};
  std::optional<std::uint32_t> transfer{};
  friend bool operator==(const BoundSetter&, const BoundSetter&) = default;
};

// The endpoint bound: the most items one tile sends (a Paired64 partner
// counting as sending) or receives, saturated to u32, and the tile and side
// that carry them (the lowest tile, and sends before receives, among
// equals; tile 0's sends for an empty phase). Every send and every receive
// runs one cycle per item, one at a time per tile and side.
struct EndpointLowerBound {
  std::uint32_t cycles = 0;
  BoundSetter setter{};
  friend bool operator==(const EndpointLowerBound&, const EndpointLowerBound&) = default;
};

[[nodiscard]] EndpointLowerBound endpoint_lower_bound(std::span<const PendingTransfer> pending,
                                                      std::uint16_t tile_count);

// Which of the three bounds is the largest.
enum class LowerBoundKind : std::uint8_t { Endpoint, Chain, Tile };

// "endpoint", "chain", "tile".
[[nodiscard]] std::string_view lower_bound_kind_name(LowerBoundKind kind);

// The bounds, in cycles, that no valid schedule of the phase can beat, each
// with what set it.
struct PhaseLowerBound {
  std::uint32_t endpoint_cycles = 0;  // the endpoint bound
  std::uint32_t tile_cycles = 0;      // per tile: work plus unavoidable cycles around it
  std::uint32_t chain_cycles = 0;     // longest memory-dependency chain of shortest durations
  BoundSetter endpoint{};             // the tile and side of the endpoint bound
  BoundSetter tile{};                 // the resource of the tile bound (the first tile, in resource order, among equals)
  BoundSetter chain{};                // the chain's first transfer (the lowest index among equals)

  // The phase's lower bound: the largest of the three.
  [[nodiscard]] std::uint32_t cycles() const;
  // The bound that gives cycles(): among equals the simplest reason, the
  // endpoint bound, then the chain, then the tile bound.
  [[nodiscard]] LowerBoundKind kind() const;
  [[nodiscard]] const BoundSetter& setter() const;
  friend bool operator==(const PhaseLowerBound&, const PhaseLowerBound&) = default;
};

// The bounds of the phase of `context`; its dependencies are derived when
// the context carries none. Fails where timing a transfer's rows fails (the
// route, the sender row or a receiver row), which fails every placement of
// the transfer too. Each bound saturates at the largest u32.
[[nodiscard]] std::expected<PhaseLowerBound, ExchangeLoweringError> phase_lower_bound(const PhaseContext& context);

}  // namespace oxu::codegen
