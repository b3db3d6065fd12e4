#pragma once
// The fields that name a phase's two lower bounds in the companion tools'
// key=value lines (oxu-explore's phase lines, oxu-trace --explain): one
// writer, so that every tool spells each bound and what set it alike.
//
//   lowerBoundCycles=16315 lowerBoundKind=tile lowerBoundLogicalTile=903
//   lowerBoundPhysicalTile=1155 lowerBoundResource=receive-stream
//   lowerBoundAddress=none lowerBoundTransfer=none
//
//   endpointLowerBoundCycles=16241 endpointLowerBoundLogicalTile=903
//   endpointLowerBoundPhysicalTile=1155 endpointLowerBoundSide=receive
//
// lowerBoundCycles is always the tighter bound (codegen::phase_lower_bound),
// endpointLowerBoundCycles the bench's. lowerBoundAddress is a memory
// element's first byte address (hex), lowerBoundTransfer the first transfer
// of a dependency chain; each is none for the other resources.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "oxu/codegen/phase_lower_bound.hpp"

namespace oxu::toolkit {

// The physical tile of a logical one: `physical[logical]`, or the logical
// tile itself past the table's end.
[[nodiscard]] std::uint16_t physical_tile(std::span<const std::uint16_t> physical, std::uint16_t logical);

// "send" or "receive": the side of an endpoint bound's setter.
[[nodiscard]] std::string_view endpoint_side_name(const codegen::BoundSetter& setter);

// The tighter bound's fields, without a leading or trailing space.
[[nodiscard]] std::string lower_bound_fields(const codegen::PhaseLowerBound& bound,
                                             std::span<const std::uint16_t> physical);

// The endpoint bound's fields, without a leading or trailing space.
[[nodiscard]] std::string endpoint_lower_bound_fields(const codegen::PhaseLowerBound& bound,
                                                      std::span<const std::uint16_t> physical);

}  // namespace oxu::toolkit
