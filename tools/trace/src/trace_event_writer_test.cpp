/*
 * Tests trace_event_json on one hand-built phase, parsing the text back with nlohmann::json.
 * small_document has four tiles: tile 0 has separate send and receive tracks, tiles 1 and 2 have
 * one whole-tile track each, and tile 3 has none. The expected tids 1 to 4 follow from that
 * layout. Each test then checks one group of events: the metadata names, the complete events, the
 * flow arrows, and the instants with their summaries.
 */
#include "trace_event_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace oxu::trace {
namespace {

using nlohmann::json;

TimelineActivity activity(std::uint16_t tile, std::uint16_t track, ExchangeActivityKind kind, std::uint32_t transfer,
                          std::uint32_t start, std::uint32_t end) {
  // memory_end is five cycles past end and the address is 0x1000 plus 0x100 per transfer. For
  // transfer 0 these give the checked "0x1000" and memoryEnd 15.
  return TimelineActivity{.tile = tile,
                          .track = track,
                          .transfer = transfer,
                          .kind = kind,
                          .start = start,
                          .end = end,
                          .memory_end = end + 5,
                          .address = 0x1000 + transfer * 0x100};
}

// Three tiles: a multicast from tile 0 to tiles 1 and 2 (tile 0 receives
// while it sends, so it has two tracks), then a paired transfer from tile 1
// with tile 2 lending its sender; the chain is the paired transfer alone,
// from cycle 20.
TraceDocument small_document() {
  // Phase 4 sits at pid 1, so the tests can tell the phase number apart from the pid.
  PhaseTimeline timeline{.phase = 4, .horizon = 60};
  // The tighter bound set by tile 2's sender (the send and the hold), the
  // endpoint bound by the four items each Paired64 item count gives tile 1.
  timeline.bound = {.endpoint_cycles = 10,
                    .tile_cycles = 40,
                    .chain_cycles = 30,
                    .endpoint = {.resource = codegen::BoundResource::Sends, .tile = 0},
                    .tile = {.resource = codegen::BoundResource::Sender, .tile = 2}};
  timeline.transfers = {
      {.source = 0, .words = 10, .address = 0x1000, .destinations = {{1, 0x200}, {2, 0x300}}},
      {.source = 1, .paired = true, .words = 8, .address = 0x1100, .destinations = {{0, 0x400}}},
  };
  // The writer emits complete events in this stored order, so complete[i] is activity i.
  timeline.activities = {
      activity(0, 0, ExchangeActivityKind::Send, 0, 0, 10),
      activity(0, 1, ExchangeActivityKind::Receive, 1, 25, 33),
      activity(1, 0, ExchangeActivityKind::Receive, 0, 5, 15),
      activity(1, 0, ExchangeActivityKind::Send, 1, 20, 28),
      activity(2, 0, ExchangeActivityKind::Receive, 0, 6, 16),
      activity(2, 0, ExchangeActivityKind::PartnerBusy, 1, 20, 30),
  };
  // Tile 3 has no tracks, so it gets no thread name or tile summary and appears only in "tiles
  // without activity".
  timeline.tiles = {
      {.logical = 0,
       .physical = 0,
       .busy_send = 10,
       .busy_receive = 8,
       .idle = 42,
       .program_words = 5,
       .tracks = {{Side::Send, false}, {Side::Receive, false}}},
      {.logical = 1,
       .physical = 2,
       .busy_send = 8,
       .busy_receive = 10,
       .idle = 42,
       .program_words = 4,
       .tracks = {{Side::Send, true}}},
      {.logical = 2,
       .physical = 64,
       .busy_send = 10,
       .busy_receive = 10,
       .idle = 40,
       .program_words = 3,
       .tracks = {{Side::Send, true}}},
      {.logical = 3, .physical = 66, .idle = 60, .program_words = 1},
  };
  timeline.busiest = {2, 0, 1};
  // The only link is transfer 1 through activity 3, tile 1's send from 20 to 28. Its start of 20
  // matches startGapCycles=20 in the summary.
  timeline.chain.links = {{.transfer = 1, .activity = 3, .start = 20, .end = 60, .gap = 20}};
  // The 40 busy cycles plus the 20 start cycles equal the horizon of 60.
  timeline.chain.cycles = {.busy = 40, .start = 20};
  timeline.chain.horizon_activity = 5;  // the partner's hold ends last, at 35
  // The quotes and angle brackets in the snapshot name test the escaping in otherData.
  return TraceDocument{.snapshot = "dir/\"odd\" <name>.json", .repeat_aware = false, .phases = {timeline}};
}

// Keeps the matching events in document order, which the index-based checks rely on.
std::vector<json> events_with(const json& trace, std::string_view ph) {
  std::vector<json> found;
  for (const json& event : trace["traceEvents"]) {
    if (event["ph"] == ph) found.push_back(event);
  }
  return found;
}

TEST(TraceEventJson, NamesTheProcessAndOneTrackPerTileSide) {
  const json trace = json::parse(trace_event_json(small_document()));
  std::map<int, std::string> threads;
  std::string process;
  for (const json& event : events_with(trace, "M")) {
    EXPECT_EQ(event["pid"], 1);
    if (event["name"] == "process_name") process = event["args"]["name"];
    if (event["name"] == "thread_name") threads[event["tid"].get<int>()] = event["args"]["name"];
  }
  EXPECT_EQ(process, "phase 4: horizon 60 cycles, lower bound 40 cycles (tile), endpoint lower bound 10 cycles");
  // Only tile 0's split tracks carry side suffixes, and tile 3 has no entry.
  const std::map<int, std::string> expected{{1, "tile 0 (physical 0) send"},
                                            {2, "tile 0 (physical 0) receive"},
                                            {3, "tile 1 (physical 2)"},
                                            {4, "tile 2 (physical 64)"}};
  EXPECT_EQ(threads, expected);
  EXPECT_EQ(trace["otherData"]["snapshot"], "dir/\"odd\" <name>.json");
  EXPECT_EQ(trace["otherData"]["repeatAware"], false);
}

TEST(TraceEventJson, WritesEveryActivityAsACompleteEventInCycles) {
  const json trace = json::parse(trace_event_json(small_document()));
  const std::vector<json> complete = events_with(trace, "X");
  ASSERT_EQ(complete.size(), 6U);
  // Stored order: tile 0's send, tile 0's receive, ...
  const json& send = complete[0];
  EXPECT_EQ(send["name"], "transfer 0");
  EXPECT_EQ(send["cat"], "send");
  EXPECT_EQ(send["ts"], 0);
  EXPECT_EQ(send["dur"], 10);
  // tid 1 is tile 0's first track, the sender.
  EXPECT_EQ(send["tid"], 1);
  const json& args = send["args"];
  EXPECT_EQ(args["source"], 0);
  EXPECT_EQ(args["destinations"], json::array({1, 2}));
  EXPECT_EQ(args["words"], 10);
  EXPECT_EQ(args["width"], "Word32");
  EXPECT_EQ(args["address"], "0x1000");
  EXPECT_EQ(args["start"], 0);
  EXPECT_EQ(args["end"], 10);
  EXPECT_EQ(args["memoryEnd"], 15);

  // Every activity of a chain transfer is critical, the others are not.
  EXPECT_EQ(complete[1]["cat"], "critical,receive");  // the paired transfer, on tile 0's receiver
  EXPECT_EQ(complete[1]["tid"], 2);
  // Tile 2's receive of transfer 0 is not on the chain.
  EXPECT_EQ(complete[4]["cat"], "receive");
  EXPECT_EQ(complete[5]["cat"], "critical,partner-busy");
  // The partner-busy activity shows transfer 1's Paired64 width.
  EXPECT_EQ(complete[5]["args"]["width"], "Paired64");
}

TEST(TraceEventJson, LinksEachSendToItsReceives) {
  const json trace = json::parse(trace_event_json(small_document()));
  const std::vector<json> starts = events_with(trace, "s");
  const std::vector<json> finishes = events_with(trace, "f");
  // The multicast reaches two tiles, the paired transfer one.
  ASSERT_EQ(starts.size(), 3U);
  ASSERT_EQ(finishes.size(), 3U);
  // The pairs are (ts, tid). Transfer 0's send at 0 on tid 1 starts two arrows, and tile 1's send
  // at 20 on tid 3 starts one. They end at tile 1's receive at 5 (tid 3), tile 2's at 6 (tid 4)
  // and tile 0's at 25 (tid 2).
  const std::vector<std::pair<int, int>> expected_starts{{0, 1}, {0, 1}, {20, 3}};
  const std::vector<std::pair<int, int>> expected_finishes{{5, 3}, {6, 4}, {25, 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    // The writer emits each start right before its finish, so the i-th start and the i-th finish
    // share an id.
    EXPECT_EQ(starts[i]["id"], finishes[i]["id"]);
    EXPECT_EQ(finishes[i]["bp"], "e");
    EXPECT_EQ(std::pair(starts[i]["ts"].get<int>(), starts[i]["tid"].get<int>()), expected_starts[i]);
    EXPECT_EQ(std::pair(finishes[i]["ts"].get<int>(), finishes[i]["tid"].get<int>()), expected_finishes[i]);
  }
}

TEST(TraceEventJson, MarksTheHorizonAndCarriesSummaries) {
  const json trace = json::parse(trace_event_json(small_document()));
  std::map<std::string, json> instants;
  std::vector<json> tile_summaries;
  for (const json& event : events_with(trace, "i")) {
    if (event["name"] == "tile summary") {
      tile_summaries.push_back(event);
    } else {
      instants[event["name"]] = event;
    }
  }
  EXPECT_EQ(instants.at("horizon 60 cycles")["ts"], 60);
  EXPECT_EQ(instants.at("lower bound 40 cycles")["ts"], 40);
  EXPECT_EQ(instants.at("endpoint lower bound 10 cycles")["ts"], 10);
  const json& chain = instants.at("critical chain")["args"];
  // The horizon tile is 2 because horizon_activity 5 is tile 2's partner-busy hold.
  EXPECT_EQ(chain["summary"],
            "phase=4 horizonCycles=60 horizonLogicalTile=2 horizonPhysicalTile=64 chainLinks=1 chainBusyCycles=40 "
            "tileBusyGapCycles=0 dependencyGapCycles=0 memoryWindowGapCycles=0 rowTimingGapCycles=0 startGapCycles=20 "
            "lowerBoundCycles=40 lowerBoundKind=tile lowerBoundLogicalTile=2 lowerBoundPhysicalTile=64 "
            "lowerBoundResource=sender lowerBoundAddress=none lowerBoundTransfer=none endpointLowerBoundCycles=10 "
            "endpointLowerBoundLogicalTile=0 endpointLowerBoundPhysicalTile=0 endpointLowerBoundSide=send");
  ASSERT_EQ(chain["links"].size(), 1U);
  EXPECT_EQ(chain["links"][0],
            "phase=4 link=1 from=20 to=60 transfer=1 sourceLogicalTile=1 sourcePhysicalTile=2 destinations=1 words=8 "
            "waitedKind=Send waitedLogicalTile=1 waitedPhysicalTile=2 activityStart=20 activityEnd=28 gap=20 "
            "cause=start waited=none by=none waitedUntil=none rowTiming=0 rule=none address=none "
            "horizonLogicalTile=2 horizonPhysicalTile=64 horizonKind=PartnerBusy");
  EXPECT_EQ(instants.at("tiles without activity")["args"]["tiles"],
            json::array({"tile 3 (physical 66): program words 1"}));

  // Three tiles have tracks and get summaries; idle tile 3 does not.
  ASSERT_EQ(tile_summaries.size(), 3U);
  EXPECT_EQ(tile_summaries[2]["tid"], 4);
  // "s":"t" scopes the instant to tile 2's track, tid 4.
  EXPECT_EQ(tile_summaries[2]["s"], "t");
  const json& tile2 = tile_summaries[2]["args"];
  EXPECT_EQ(tile2["physical"], 64);
  EXPECT_EQ(tile2["busySendCycles"], 10);
  EXPECT_EQ(tile2["busyReceiveCycles"], 10);
  EXPECT_EQ(tile2["idleCycles"], 40);
  EXPECT_EQ(tile2["programWords"], 3);
}

}  // namespace
}  // namespace oxu::trace
