/*
 * Checks both field strings for three bounds, where the tile, chain or endpoint bound is largest
 * or tied, against a four-entry tile table.
 */
#include "oxu/toolkit/lower_bound_fields.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace oxu::toolkit {
namespace {

using codegen::BoundResource;
using codegen::BoundSetter;
using codegen::PhaseLowerBound;

TEST(LowerBoundFields, NameTheLargestBoundAndWhatSetIt) {
  // Logical tile i maps to physical[i]. Tile 1 prints as 2, tile 2 as 64 and tile 3 as 66.
  const std::vector<std::uint16_t> physical{0, 2, 64, 66};
  const BoundSetter receives{.resource = BoundResource::Receives, .tile = 3};
  struct Case {
    const char* name;
    PhaseLowerBound bound;
    const char* fields;
  };
  // The expected strings require an order for ties. A chain equal to the tile bound is reported as
  // chain, and an endpoint equal to both is reported as endpoint, so setter() does not choose by
  // cycle count alone.
  const Case cases[] = {
      {"a memory element of the tile bound",
       {.endpoint_cycles = 20,
        .tile_cycles = 90,
        .chain_cycles = 40,
        .endpoint = receives,
        .tile = {.resource = BoundResource::MemoryElement, .tile = 2, .address = 0x84000}},
       "lowerBoundCycles=90 lowerBoundKind=tile lowerBoundLogicalTile=2 lowerBoundPhysicalTile=64 "
       "lowerBoundResource=memory-element lowerBoundAddress=0x84000 lowerBoundTransfer=none"},
      {"a chain as long as the tile bound",
       {.endpoint_cycles = 20,
        .tile_cycles = 90,
        .chain_cycles = 90,
        .endpoint = receives,
        .tile = {.resource = BoundResource::Sender, .tile = 1},
        .chain = {.resource = BoundResource::Dependencies, .tile = 1, .transfer = 7}},
       "lowerBoundCycles=90 lowerBoundKind=chain lowerBoundLogicalTile=1 lowerBoundPhysicalTile=2 "
       "lowerBoundResource=dependencies lowerBoundAddress=none lowerBoundTransfer=7"},
      {"the endpoint bound among equals",
       {.endpoint_cycles = 90, .tile_cycles = 90, .chain_cycles = 90, .endpoint = receives},
       "lowerBoundCycles=90 lowerBoundKind=endpoint lowerBoundLogicalTile=3 lowerBoundPhysicalTile=66 "
       "lowerBoundResource=receives lowerBoundAddress=none lowerBoundTransfer=none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lower_bound_fields(c.bound, physical), c.fields) << c.name;
    // The endpoint fields always describe `receives` on tile 3, whichever bound is largest, so
    // only their cycle count varies between cases.
    EXPECT_EQ(endpoint_lower_bound_fields(c.bound, physical),
              "endpointLowerBoundCycles=" + std::to_string(c.bound.endpoint_cycles) +
                  " endpointLowerBoundLogicalTile=3 endpointLowerBoundPhysicalTile=66 endpointLowerBoundSide=receive")
        << c.name;
  }
  // A tile past the table keeps its logical number.
  EXPECT_EQ(physical_tile(physical, 9), 9);
}

}  // namespace
}  // namespace oxu::toolkit
