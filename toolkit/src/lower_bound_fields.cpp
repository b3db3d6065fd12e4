/*
 * Formats a phase's lower bound as space-separated key=value fields for a log line. One set
 * describes the bound that bound.setter() picks, and the other describes the endpoint bound.
 * Logical tiles map to physical ones through the `physical` table.
 */
#include "oxu/toolkit/lower_bound_fields.hpp"

#include <optional>

#include <fmt/format.h>

namespace oxu::toolkit {
namespace {

std::string number_or_none(const std::optional<std::uint32_t>& value, bool hex) {
  if (!value) return "none";
  // An absent value prints as "none". Addresses print in hex with a prefix, such as 0x84000, and
  // transfers print in decimal.
  return hex ? fmt::format("{:#x}", *value) : fmt::format("{}", *value);
}

}  // namespace

std::uint16_t physical_tile(std::span<const std::uint16_t> physical, std::uint16_t logical) {
  // A logical tile past the end of the table keeps its own number instead of indexing past the
  // span.
  return logical < physical.size() ? physical[logical] : logical;
}

std::string_view endpoint_side_name(const codegen::BoundSetter& setter) {
  return setter.resource == codegen::BoundResource::Receives ? "receive" : "send";
}

std::string lower_bound_fields(const codegen::PhaseLowerBound& bound, std::span<const std::uint16_t> physical) {
  const codegen::BoundSetter& setter = bound.setter();
  return fmt::format(
      "lowerBoundCycles={} lowerBoundKind={} lowerBoundLogicalTile={} lowerBoundPhysicalTile={} "
      "lowerBoundResource={} lowerBoundAddress={} lowerBoundTransfer={}",
      bound.cycles(), codegen::lower_bound_kind_name(bound.kind()), setter.tile, physical_tile(physical, setter.tile),
      codegen::bound_resource_name(setter.resource), number_or_none(setter.address, true),
      number_or_none(setter.transfer, false));
}

std::string endpoint_lower_bound_fields(const codegen::PhaseLowerBound& bound,
                                        std::span<const std::uint16_t> physical) {
  const codegen::BoundSetter& setter = bound.endpoint;
  return fmt::format(
      "endpointLowerBoundCycles={} endpointLowerBoundLogicalTile={} endpointLowerBoundPhysicalTile={} "
      "endpointLowerBoundSide={}",
      bound.endpoint_cycles, setter.tile, physical_tile(physical, setter.tile), endpoint_side_name(setter));
}

}  // namespace oxu::toolkit
