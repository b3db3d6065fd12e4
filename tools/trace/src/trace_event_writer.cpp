/*
 * Builds Trace Event JSON text by hand, appending every event to one string. trace_event_json
 * walks the phases in order, gives phase p the pid p + 1 and computes that phase's track ids with
 * first_tracks. It then writes the metadata names, one complete event per activity, the flow
 * arrows, the marker instants, the chain instant and the tile summaries. Each writer function asks
 * the shared Writer for event() before appending an object, which keeps the commas between events
 * right. A flow counter shared across all phases keeps flow ids unique in the whole file.
 */
#include "trace_event_writer.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "append_format.hpp"
#include "chain_text.hpp"
#include "oxu/toolkit/json_text.hpp"

namespace oxu::trace {
namespace {

// Thread ids of a phase: tile t's track k is tid first_track[t] + k; ids
// start at 1 and follow the tiles in order, so that sorting by id sorts by tile.
std::vector<std::uint32_t> first_tracks(const PhaseTimeline& timeline) {
  // first is indexed by logical id, so every tile's logical id must be below tiles.size().
  // Example: tiles with 2, 1 and 1 tracks get first = {1, 3, 4}. A tile with no tracks gets the
  // next tile's id, but it draws nothing.
  std::vector<std::uint32_t> first(timeline.tiles.size());
  std::uint32_t next = 1;
  for (const TileSummary& tile : timeline.tiles) {
    first[tile.logical] = next;
    next += static_cast<std::uint32_t>(tile.tracks.size());
  }
  return first;
}

// The activity's kind as a category; a critical activity is also in "critical".
std::string_view category(const TimelineActivity& activity, bool critical) {
  // Each kind maps to one category, with "critical," put in front for chain activities.
  switch (activity.kind) {
    case ExchangeActivityKind::Send:
      return critical ? "critical,send" : "send";
    case ExchangeActivityKind::Receive:
      return critical ? "critical,receive" : "receive";
    case ExchangeActivityKind::PartnerBusy:
      return critical ? "critical,partner-busy" : "partner-busy";
  }
  // Reached only for a kind value that none of the cases name.
  return "send";
}

// lane_of_side is this track's index among the tile's tracks of the same side. The first keeps no
// number and the second gets " 2", e.g. "tile 0 (physical 0) send 2". A whole-tile track is named
// by the tile alone.
std::string track_name(const TileSummary& tile, const TileTrack& track, std::size_t lane_of_side) {
  std::string name = fmt::format("tile {} (physical {})", tile.logical, tile.physical);
  if (track.whole_tile) return name;
  name += track.side == Side::Send ? " send" : " receive";
  if (lane_of_side > 0) name += fmt::format(" {}", lane_of_side + 1);
  return name;
}

// Wraps the output string by reference, so the string must outlive the Writer; first_ marks that
// no event has been started yet.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // Starts the next event of the array.
  std::string& event() {
    // The separator goes before every event but the first, so the array never ends in a trailing
    // comma.
    if (!first_) out_ += ",\n";
    first_ = false;
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void write_metadata(Writer& writer, std::uint32_t pid, const PhaseTimeline& timeline,
                    const std::vector<std::uint32_t>& first) {
  // Doubled braces are literal braces in fmt. The process name repeats the horizon and both bounds
  // shown by the marker instants.
  emit(
      writer.event(),
      R"({{"ph":"M","name":"process_name","pid":{},"args":{{"name":"phase {}: horizon {} cycles, lower bound {} cycles ({}), endpoint lower bound {} cycles"}}}})",
      pid, timeline.phase, timeline.horizon, timeline.bound.cycles(), codegen::lower_bound_kind_name(timeline.bound.kind()),
      timeline.bound.endpoint_cycles);
  // Sorting processes by pid keeps phases in document order.
  emit(writer.event(), R"({{"ph":"M","name":"process_sort_index","pid":{},"args":{{"sort_index":{}}}}})", pid, pid);
  for (const TileSummary& tile : timeline.tiles) {
    // Counts the tracks already named on each side, indexed by the Side value, so Side must
    // convert to 0 or 1.
    std::size_t lanes[2] = {0, 0};
    for (std::size_t k = 0; k < tile.tracks.size(); ++k) {
      const TileTrack& track = tile.tracks[k];
      const std::uint32_t tid = first[tile.logical] + static_cast<std::uint32_t>(k);
      std::string name = track_name(tile, track, lanes[static_cast<std::size_t>(track.side)]++);
      emit(writer.event(), R"({{"ph":"M","name":"thread_name","pid":{},"tid":{},"args":{{"name":"{}"}}}})", pid, tid,
           name);
      // Sorting threads by tid keeps the tracks in tile order and then track order.
      emit(writer.event(), R"({{"ph":"M","name":"thread_sort_index","pid":{},"tid":{},"args":{{"sort_index":{}}}}})",
           pid, tid, tid);
    }
  }
}

void write_activity(Writer& writer, std::uint32_t pid, std::uint32_t tid, const PhaseTimeline& timeline,
                    const TimelineActivity& activity, bool critical) {
  const TimelineTransfer& transfer = timeline.transfers[activity.transfer];
  std::string& out = writer.event();
  // Trace time is cycles, so ts is the start and dur is end minus start; end must not precede
  // start. Example: a send from 0 to 10 gives ts 0 and dur 10.
  emit(out, R"({{"name":"transfer {}","cat":"{}","ph":"X","ts":{},"dur":{},"pid":{},"tid":{},"args":{{)",
       activity.transfer, category(activity, critical), activity.start, activity.end - activity.start, pid, tid);
  emit(out, R"("source":{},"destinations":[)", transfer.source);
  for (std::size_t i = 0; i < transfer.destinations.size(); ++i) {
    emit(out, "{}{}", i == 0 ? "" : ",", transfer.destinations[i].tile);
  }
  // The width comes from the transfer's paired flag, so a partner-busy activity shows the width of
  // the transfer it served.
  emit(out, R"(],"words":{},"width":"{}","address":"0x{:x}","start":{},"end":{},"memoryEnd":{}}}}})", transfer.words,
       transfer.paired ? "Paired64" : "Word32", activity.address, activity.start, activity.end, activity.memory_end);
}

// One arrow per receive of the transfer, from the send that started it.
void write_flows(Writer& writer, std::uint32_t pid, const PhaseTimeline& timeline,
                 const std::vector<std::uint32_t>& first, std::uint64_t& next_flow) {
  // Receive activity indices are bucketed by transfer first, so each send finds its receives
  // without scanning every activity again.
  std::vector<std::vector<std::size_t>> receives(timeline.transfers.size());
  for (std::size_t i = 0; i < timeline.activities.size(); ++i) {
    const TimelineActivity& activity = timeline.activities[i];
    if (activity.kind == ExchangeActivityKind::Receive) receives[activity.transfer].push_back(i);
  }
  // Every send pairs with every receive of its transfer, giving a start event at the send's start
  // and a finish event at the receive's start. "bp":"e" binds the finish to the receive's
  // enclosing slice. Partner-busy activities get no arrow, and a transfer with no receive gets
  // none.
  for (const TimelineActivity& send : timeline.activities) {
    if (send.kind != ExchangeActivityKind::Send) continue;
    for (const std::size_t r : receives[send.transfer]) {
      const TimelineActivity& receive = timeline.activities[r];
      const std::uint64_t id = next_flow++;
      emit(writer.event(), R"({{"cat":"flow","ph":"s","id":{},"ts":{},"pid":{},"tid":{}}})", id, send.start, pid,
           first[send.tile] + send.track);
      emit(writer.event(), R"({{"cat":"flow","ph":"f","bp":"e","id":{},"ts":{},"pid":{},"tid":{}}})", id, receive.start,
           pid, first[receive.tile] + receive.track);
    }
  }
}

void write_chain(Writer& writer, std::uint32_t pid, const PhaseTimeline& timeline) {
  std::string& out = writer.event();
  // A process-wide instant at the horizon, on tid 0, carrying the summary line and the links.
  emit(out, R"({{"name":"critical chain","cat":"critical","ph":"i","s":"p","ts":{},"pid":{},"tid":0,"args":{{"summary":)",
       timeline.horizon, pid);
  toolkit::append_json_string(out, chain_summary_line(timeline));
  out += R"(,"links":[)";
  const std::vector<ChainLink>& links = timeline.chain.links;
  // Writes the links from last to first and numbers them from 1. With three links, links[2] is
  // written first as link 1 and links[0] last as link 3. The `i-- > 0` form counts down to 0
  // without unsigned wrap-around.
  for (std::size_t i = links.size(); i-- > 0;) {
    if (i + 1 < links.size()) out += ',';
    toolkit::append_json_string(out, link_line(timeline, links[i], links.size() - i));
  }
  out += "]}}";
}

void write_markers(Writer& writer, std::uint32_t pid, const PhaseTimeline& timeline) {
  // Each marker's ts equals the cycle count in its name.
  emit(writer.event(), R"({{"name":"horizon {} cycles","cat":"marker","ph":"i","s":"p","ts":{},"pid":{},"tid":0}})",
       timeline.horizon, timeline.horizon, pid);
  emit(writer.event(), R"({{"name":"lower bound {} cycles","cat":"marker","ph":"i","s":"p","ts":{},"pid":{},"tid":0}})",
       timeline.bound.cycles(), timeline.bound.cycles(), pid);
  emit(writer.event(),
       R"({{"name":"endpoint lower bound {} cycles","cat":"marker","ph":"i","s":"p","ts":{},"pid":{},"tid":0}})",
       timeline.bound.endpoint_cycles, timeline.bound.endpoint_cycles, pid);
}

void write_tile_summaries(Writer& writer, std::uint32_t pid, const PhaseTimeline& timeline,
                          const std::vector<std::uint32_t>& first) {
  // Tiles without tracks are collected as quoted JSON strings for one process-wide instant. Tiles
  // with tracks each get a thread-scoped instant at the horizon on their first track.
  std::string idle_tiles;
  for (const TileSummary& tile : timeline.tiles) {
    if (tile.tracks.empty()) {
      emit(idle_tiles, "{}\"tile {} (physical {}): program words {}\"", idle_tiles.empty() ? "" : ",", tile.logical,
           tile.physical, tile.program_words);
      continue;
    }
    emit(
        writer.event(),
        R"({{"name":"tile summary","cat":"summary","ph":"i","s":"t","ts":{},"pid":{},"tid":{},"args":{{"physical":{},"busySendCycles":{},"busyReceiveCycles":{},"idleCycles":{},"programWords":{}}}}})",
        timeline.horizon, pid, first[tile.logical], tile.physical, tile.busy_send, tile.busy_receive, tile.idle,
        tile.program_words);
  }
  // Emitted even when no tile is idle, with an empty list; its idleCycles is the whole horizon.
  emit(
      writer.event(),
      R"({{"name":"tiles without activity","cat":"summary","ph":"i","s":"p","ts":{},"pid":{},"tid":0,"args":{{"idleCycles":{},"tiles":[{}]}}}})",
      timeline.horizon, pid, timeline.horizon, idle_tiles);
}

// Every activity whose transfer is the transfer of some chain link is marked critical, not only
// each link's own activity, so a chain transfer's receives and partner-busy holds are marked as
// well.
std::vector<bool> critical_activities(const PhaseTimeline& timeline) {
  std::vector<bool> on_chain(timeline.transfers.size(), false);
  for (const ChainLink& link : timeline.chain.links) on_chain[link.transfer] = true;
  std::vector<bool> critical(timeline.activities.size(), false);
  for (std::size_t i = 0; i < timeline.activities.size(); ++i) critical[i] = on_chain[timeline.activities[i].transfer];
  return critical;
}

}  // namespace

std::string trace_event_json(const TraceDocument& document) {
  std::string out = R"({"traceEvents":[)";
  out += '\n';
  Writer writer(out);
  // Flow ids start at 1 and keep counting across phases.
  std::uint64_t next_flow = 1;
  for (std::size_t p = 0; p < document.phases.size(); ++p) {
    const PhaseTimeline& timeline = document.phases[p];
    const auto pid = static_cast<std::uint32_t>(p + 1);
    const std::vector<std::uint32_t> first = first_tracks(timeline);
    write_metadata(writer, pid, timeline, first);
    const std::vector<bool> critical = critical_activities(timeline);
    for (std::size_t i = 0; i < timeline.activities.size(); ++i) {
      const TimelineActivity& activity = timeline.activities[i];
      // An activity's track index is added to its tile's first tid.
      write_activity(writer, pid, first[activity.tile] + activity.track, timeline, activity, critical[i]);
    }
    write_flows(writer, pid, timeline, first, next_flow);
    write_markers(writer, pid, timeline);
    write_chain(writer, pid, timeline);
    write_tile_summaries(writer, pid, timeline, first);
  }
  // Closes the event array and starts otherData; the snapshot path goes through append_json_string
  // so quotes and other special characters are escaped.
  out += "\n],\n\"otherData\":{\"snapshot\":";
  toolkit::append_json_string(out, document.snapshot);
  // fmt writes the bool as true or false; the doubled closing braces end otherData and the
  // top-level object.
  emit(out, R"(,"repeatAware":{},"timeUnit":"1 us of trace time is 1 cycle"}}}})", document.repeat_aware);
  out += '\n';
  return out;
}

}  // namespace oxu::trace
