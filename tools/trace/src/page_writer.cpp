/*
 * Builds the timeline page by splicing a JSON data blob into a page template at its single data
 * marker. timeline_data_json writes a header and then each phase through write_phase. write_phase
 * calls the section writers in a fixed order: bounds, tile count, tiles, transfers, activities,
 * chain, busiest. Every writer appends to one shared string. Tiles, transfers and activities are
 * positional arrays rather than keyed objects, so the page must read their fields by position.
 * Absent optional values are written as JSON null.
 */
#include "page_writer.hpp"

#include <fmt/format.h>

#include "append_format.hpp"
#include "oxu/toolkit/json_text.hpp"
#include "oxu/toolkit/lower_bound_fields.hpp"
#include "oxu/exchange/assertion.hpp"

namespace oxu::trace {
namespace {

// Separator before every element of a list but the first.
const char* comma(std::size_t index) { return index == 0 ? "" : ","; }

std::string number_or_null(const std::optional<std::uint32_t>& value) {
  return value ? fmt::format("{}", *value) : std::string("null");
}

void write_tiles(std::string& out, const PhaseTimeline& timeline) {
  // Each tile is written as [logical, physical, busySend, busyReceive, idle, programWords].
  out += R"("tiles":[)";
  for (std::size_t i = 0; i < timeline.tiles.size(); ++i) {
    const TileSummary& tile = timeline.tiles[i];
    emit(out, "{}[{},{},{},{},{},{}]", comma(i), tile.logical, tile.physical, tile.busy_send, tile.busy_receive,
         tile.idle, tile.program_words);
  }
  out += ']';
}

void write_transfers(std::string& out, const PhaseTimeline& timeline) {
  out += R"("transfers":[)";
  for (std::size_t i = 0; i < timeline.transfers.size(); ++i) {
    const TimelineTransfer& transfer = timeline.transfers[i];
    // Each transfer is written as [source, paired as 0 or 1, words, address, destination tiles,
    // destination addresses]. The two destination lists are parallel by index. The trailing "["
    // opens the tile list.
    emit(out, "{}[{},{},{},{},[", comma(i), transfer.source, transfer.paired ? 1 : 0, transfer.words, transfer.address);
    for (std::size_t d = 0; d < transfer.destinations.size(); ++d) {
      emit(out, "{}{}", comma(d), transfer.destinations[d].tile);
    }
    out += "],[";
    for (std::size_t d = 0; d < transfer.destinations.size(); ++d) {
      emit(out, "{}{}", comma(d), transfer.destinations[d].address);
    }
    out += "]]";
  }
  out += ']';
}

void write_activities(std::string& out, const PhaseTimeline& timeline) {
  out += R"("activities":[)";
  for (std::size_t i = 0; i < timeline.activities.size(); ++i) {
    const TimelineActivity& a = timeline.activities[i];
    // The kind is written as its integer enum value, unlike the chain's cause, which is written as
    // a name.
    emit(out, "{}[{},{},{},{},{},{},{}]", comma(i), a.tile, static_cast<int>(a.kind), a.transfer, a.start, a.end,
         a.memory_end, a.address);
  }
  out += ']';
}

// The chain, earliest first: per link its transfer, the activity where its
// start was decided, its cycles, the gap before it and what the gap waited
// for; then where the horizon's cycles went.
void write_chain(std::string& out, const PhaseTimeline& timeline) {
  const CriticalChain& chain = timeline.chain;
  out += R"("chain":[)";
  for (std::size_t i = 0; i < chain.links.size(); ++i) {
    const ChainLink& link = chain.links[i];
    // A link object spans two emits: this one ends with a comma, and the next closes the object.
    // In fmt strings, a doubled brace prints as one literal brace.
    emit(out, R"({}{{"transfer":{},"activity":{},"start":{},"end":{},"gap":{},"cause":"{}","by":{},"rowTiming":{},)",
         comma(i), link.transfer, link.activity, link.start, link.end, link.gap, codegen::start_cause_name(link.cause),
         link.by ? fmt::format("{}", *link.by) : std::string("null"), link.row_timing);
    // The rule is a quoted name, or a bare null rather than a string.
    emit(out, R"("rule":{},"address":{},"waitedUntil":{}}})",
         link.rule ? fmt::format("\"{}\"", exchange::offset_rule_name(*link.rule)) : std::string("null"),
         number_or_null(link.address), number_or_null(link.waited_until));
  }
  const ChainCycles& cycles = chain.cycles;
  // The leading "]" closes the chain array before the cycles object.
  emit(out,
       R"(],"chainCycles":{{"busy":{},"tileBusy":{},"dependency":{},"memoryWindow":{},"rowTiming":{},"start":{}}})",
       cycles.busy, cycles.tile_busy, cycles.dependency, cycles.memory_window, cycles.row_timing, cycles.start);
  // An index into this phase's activities array.
  emit(out, R"(,"horizonActivity":{})",
       chain.horizon_activity ? fmt::format("{}", *chain.horizon_activity) : std::string("null"));
}

// Both bounds with what set each: the tighter one (lowerBound) and the
// bench's endpoint bound.
void write_bounds(std::string& out, const PhaseTimeline& timeline) {
  const codegen::PhaseLowerBound& bound = timeline.bound;
  const codegen::BoundSetter& setter = bound.setter();
  // Both emits end with a comma because write_phase continues with tileCount. The setter supplies
  // the tile, resource, address and transfer of whichever bound PhaseLowerBound reports.
  emit(out,
       R"("lowerBound":{},"lowerBoundKind":"{}","lowerBoundTile":{},"lowerBoundResource":"{}","lowerBoundAddress":{},)"
       R"("lowerBoundTransfer":{},)",
       bound.cycles(), codegen::lower_bound_kind_name(bound.kind()), setter.tile,
       codegen::bound_resource_name(setter.resource), number_or_null(setter.address), number_or_null(setter.transfer));
  emit(out, R"("endpointLowerBound":{},"endpointLowerBoundTile":{},"endpointLowerBoundSide":"{}",)",
       bound.endpoint_cycles, bound.endpoint.tile, toolkit::endpoint_side_name(bound.endpoint));
}

void write_phase(std::string& out, const PhaseTimeline& timeline) {
  // This phase object is closed by the "]}" that ends the busiest list.
  emit(out, R"({{"phase":{},"horizon":{},)", timeline.phase, timeline.horizon);
  write_bounds(out, timeline);
  emit(out, R"("tileCount":{},)", timeline.tiles.size());
  write_tiles(out, timeline);
  // Line feeds between sections are only JSON whitespace; they keep the blob readable line by
  // line.
  out += ",\n";
  write_transfers(out, timeline);
  out += ",\n";
  write_activities(out, timeline);
  out += ",\n";
  write_chain(out, timeline);
  out += R"(,"busiest":[)";
  for (std::size_t i = 0; i < timeline.busiest.size(); ++i) emit(out, "{}{}", comma(i), timeline.busiest[i]);
  out += "]}";
}

// The data blob the page draws from.
std::string timeline_data_json(const TraceDocument& document) {
  std::string out = R"({"format":"oxu-timeline-1","snapshot":)";
  // The snapshot name goes through append_json_string, which escapes it; the numeric fields need
  // no escaping.
  toolkit::append_json_string(out, document.snapshot);
  emit(out, R"(,"repeatAware":{},"phases":[)", document.repeat_aware);
  for (std::size_t p = 0; p < document.phases.size(); ++p) {
    out += comma(p);
    out += '\n';
    write_phase(out, document.phases[p]);
  }
  out += "]}";
  return out;
}

}  // namespace

std::string timeline_page(const TraceDocument& document, std::string_view page_template) {
  const std::size_t marker = page_template.find(kDataMarker);
  // Zero markers, or a second one found by searching past the first, both fail the assertion.
  if (marker == std::string_view::npos || page_template.find(kDataMarker, marker + 1) != std::string_view::npos) {
    internal_assertion_failed("the page template holds one data marker");
  }
  // Text before the marker, then the blob, then the text after it; the marker itself is dropped.
  std::string page(page_template.substr(0, marker));
  page += timeline_data_json(document);
  page += page_template.substr(marker + kDataMarker.size());
  return page;
}

}  // namespace oxu::trace
