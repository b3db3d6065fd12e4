#pragma once
// Arbitrary bytes as one small exchange phase (1 to 16 tiles, 1 to 8
// transfers of every width and shape), for fuzz targets and property tests
// that want valid phases from unstructured input.
//
// The bytes are read from the front as choices within the snapshot rules, so
// nearly every input describes a phase that passes snapshot validation; an
// exhausted input reads as zeros. Per input:
//   byte      tile count 1..16 (a single tile admits no transfer: empty phase)
//   byte      transfer count 1..8
//   4 x u16   a phase-wide pool of addresses that transfers share
//   per transfer: its shape, source tile, word count, Repeat source addresses,
//   destination tiles and their addresses.
// Shapes: point-to-point, multicast, loopback multicast (one destination on
// the source tile, in memory elements apart from every source span), Paired64
// to complete tile pairs, Paired64 to arbitrary (mostly incomplete) pairs, and
// Paired64 from the last tile of an odd tile count, whose partner lies
// outside the phase.

#include <cstdint>
#include <span>

#include "oxu/codegen/snapshot.hpp"

namespace oxu::testing {

// A snapshot of one phase (ID 0) drawn from `bytes`; the same bytes always
// give the same snapshot.
[[nodiscard]] codegen::ExchangeScheduleSnapshot snapshot_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace oxu::testing
