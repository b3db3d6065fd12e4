/*
 * Builds the snapshot's JSON by hand with fmt into one memory buffer. `write_snapshot_json` writes
 * the header and each phase's array, and hands each transfer object to `write_transfer`. The
 * placement of commas and line feeds puts each phase header and each transfer on its own line.
 * Numbers are written as decimal integers.
 */
#include "snapshot_writer.hpp"

#include <fmt/format.h>

#include <iterator>

namespace oxu::snapshot_gen {
namespace {

std::string_view width_name(codegen::ExchangeItemWidth width) {
  // Any width other than Paired64 is written as "Word32".
  return width == codegen::ExchangeItemWidth::Paired64 ? "Paired64" : "Word32";
}

void write_transfer(fmt::memory_buffer& out, const codegen::ExchangeScheduleTransfer& transfer) {
  auto it = std::back_inserter(out);
  // Doubled braces are fmt escapes that produce literal braces.
  fmt::format_to(it, R"({{"source":{},"source_addresses":[)", transfer.source);
  for (std::size_t i = 0; i < transfer.source_addresses.size(); ++i) {
    fmt::format_to(it, "{}{}", i == 0 ? "" : ",", transfer.source_addresses[i]);
  }
  fmt::format_to(it, R"(],"destinations":[)");
  for (std::size_t i = 0; i < transfer.destinations.size(); ++i) {
    const codegen::ExchangeScheduleDestination& destination = transfer.destinations[i];
    fmt::format_to(it, R"({}{{"tile":{},"address":{}}})", i == 0 ? "" : ",", destination.tile, destination.address);
  }
  fmt::format_to(it, R"(],"words":{},"width":"{}"}})", transfer.words, width_name(transfer.width));
}

}  // namespace

std::string write_snapshot_json(const codegen::ExchangeScheduleSnapshot& snapshot) {
  fmt::memory_buffer out;
  auto it = std::back_inserter(out);
  fmt::format_to(it, R"({{"schema_version":{},"tile_count":{},"phases":[)", snapshot.schema_version,
                 snapshot.tile_count);
  for (std::size_t p = 0; p < snapshot.phases.size(); ++p) {
    const codegen::ExchangeScheduleProblem& phase = snapshot.phases[p];
    // From the second phase on, a comma goes before the line feed, so each phase header starts a
    // new line.
    fmt::format_to(it, R"({}{}{{"phase":{},"transfers":[)", p == 0 ? "" : ",", "\n", phase.phase);
    for (std::size_t t = 0; t < phase.transfers.size(); ++t) {
      // Each transfer starts on a new line, with a comma before the break from the second transfer
      // on.
      fmt::format_to(it, "{}\n", t == 0 ? "" : ",");
      write_transfer(out, phase.transfers[t]);
    }
    // The closing bracket gets its own line only after transfers, so an empty phase prints
    // `"transfers":[]}`.
    fmt::format_to(it, "{}]}}", phase.transfers.empty() ? "" : "\n");
  }
  // The same rule applies to the phases array, and the text always ends with a line feed.
  fmt::format_to(it, "{}]}}\n", snapshot.phases.empty() ? "" : "\n");
  return fmt::to_string(out);
}

}  // namespace oxu::snapshot_gen
