#pragma once
// PhysicalExchangePhase: one scheduled phase as the scheduler hands it on,
// its tile programs, bus activities and the statistics of how it was found.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "oxu/codegen/materialized_schedule.hpp"

namespace oxu::codegen {

// Per-tile vectors have one entry per logical tile.
struct PhysicalExchangePhase {
  std::uint32_t phase = 0;
  std::vector<bool> active;                          // the tile has a program of its own
  std::vector<std::vector<std::uint32_t>> programs;  // [Return] for an inactive tile
  std::vector<std::uint32_t> incoming_bases;
  std::vector<std::uint32_t> tile_horizons;
  std::vector<std::vector<ExchangeActivity>> activities;
  std::vector<std::vector<ExchangeRowPatch>> repeat_patches;
  std::uint32_t horizon_cycles = 0;
  std::size_t neighborhood_improvements = 0;
  std::uint32_t initial_horizon_cycles = 0;
  std::uint32_t endpoint_lower_bound_cycles = 0;  // endpoint_lower_bound(), set by PreparedPhase::assemble
};

// The first field, in the order a replay compares them, in which two
// scheduled phases differ: "horizon_cycles", "phase", "active", "programs",
// "incoming_bases", "tile_horizons", "activities" or "repeat_patches";
// nullopt when the phases hold the same output. The statistics of how the
// schedule was found (initial horizon, lower bound, improvements) are not
// output and are not compared.
[[nodiscard]] std::optional<std::string_view> first_output_difference(const PhysicalExchangePhase& a,
                                                                      const PhysicalExchangePhase& b);

}  // namespace oxu::codegen
