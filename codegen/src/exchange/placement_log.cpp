/*
 * Gives each StartCause a printable name, and clears a transfer's PlacementWhy in the log before a
 * fresh placement of that transfer is recorded into it.
 */
#include "oxu/codegen/placement_log.hpp"

namespace oxu::codegen {

const char* start_cause_name(StartCause cause) {
  switch (cause) {
    case StartCause::Start:
      return "start";
    case StartCause::Dependency:
      return "dependency";
    case StartCause::TileBusy:
      return "tile-busy";
    case StartCause::MemoryWindow:
      return "memory-window";
    case StartCause::RowTiming:
      return "row-timing";
  }
  return "";
}

PlacementWhy& PlacementLog::start_record(std::size_t transfer, std::uint32_t request) {
  PlacementWhy& why = placements_.at(transfer);
  // The offset begins equal to the request and no moves are held, so an unmoved placement reports
  // offset == request; placed stays false until the placement completes.
  why = PlacementWhy{.placed = false, .request = request, .offset = request, .moves = {}};
  return why;
}

}  // namespace oxu::codegen
