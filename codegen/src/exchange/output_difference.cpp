/*
 * Compares two physical exchange phases field by field and names the first field that differs, or
 * returns nothing when every checked field matches. The order of the checks decides which name is
 * reported when several fields differ.
 */
#include "oxu/codegen/physical_exchange_phase.hpp"

namespace oxu::codegen {

std::optional<std::string_view> first_output_difference(const PhysicalExchangePhase& a,
                                                        const PhysicalExchangePhase& b) {
  if (a.horizon_cycles != b.horizon_cycles) return "horizon_cycles";
  if (a.phase != b.phase) return "phase";
  if (a.active != b.active) return "active";
  if (a.programs != b.programs) return "programs";
  if (a.incoming_bases != b.incoming_bases) return "incoming_bases";
  if (a.tile_horizons != b.tile_horizons) return "tile_horizons";
  if (a.activities != b.activities) return "activities";
  if (a.repeat_patches != b.repeat_patches) return "repeat_patches";
  return std::nullopt;
}

}  // namespace oxu::codegen
