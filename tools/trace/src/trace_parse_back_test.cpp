// The Trace Event JSON of real scheduled examples, parsed back and checked
// against a schedule computed here independently of the trace tool.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/toolkit/snapshot_input.hpp"
#include "trace_entry.hpp"
#include "trace_event_writer.hpp"

namespace oxu::trace {
namespace {

using nlohmann::json;

// (phase position, tile, transfer, kind, start, end, memory end, address)
using ActivityKey = std::tuple<int, int, unsigned, std::string, unsigned, unsigned, unsigned, std::string>;
using Track = std::pair<int, int>;  // (pid, tid)

// A complete event reduced to its interval on a track, its transfer and its kind without the
// critical prefix.
struct Slice {
  unsigned start;
  unsigned end;
  unsigned transfer;
  std::string kind;
};

// Maps the scheduler's kinds to the writer's category names on its own, without sharing any code
// with the writer.
std::string kind_category(codegen::ExchangeActivityKind kind) {
  switch (kind) {
    case codegen::ExchangeActivityKind::Send:
      return "send";
    case codegen::ExchangeActivityKind::Receive:
      return "receive";
    case codegen::ExchangeActivityKind::PartnerBusy:
      return "partner-busy";
  }
  return "";
}

// Schedules each phase with codegen directly, not through trace_document, to build the expected
// activities. Positions count from 1 to match the pids, and addresses are formatted as the writer
// formats them. A multiset keeps duplicate activities counted.
std::multiset<ActivityKey> scheduled_activities(const TraceArguments& arguments) {
  const auto snapshot = toolkit::load_valid_snapshot(arguments.snapshot, arguments.first_iteration_only);
  EXPECT_TRUE(snapshot.has_value());
  std::multiset<ActivityKey> keys;
  int position = 1;
  for (const codegen::ExchangeScheduleProblem& problem : snapshot->phases) {
    const auto scheduled = codegen::schedule_exchange_problem(snapshot->tile_count, problem);
    EXPECT_TRUE(scheduled.has_value());
    for (std::size_t tile = 0; tile < scheduled->activities.size(); ++tile) {
      for (const codegen::ExchangeActivity& a : scheduled->activities[tile]) {
        keys.emplace(position, static_cast<int>(tile), a.transfer, kind_category(a.kind), a.start_cycle, a.end_cycle,
                     a.memory_end_cycle, fmt::format("0x{:x}", a.address));
      }
    }
    ++position;
  }
  return keys;
}

class ParsedTrace {
 public:
  // The first pass maps each (pid, tid) to the logical tile in its thread name, because add_slice
  // looks tiles up with at(). Slices are then sorted by start for the overlap check and for
  // enclosing.
  explicit ParsedTrace(const json& trace) {
    for (const json& event : trace["traceEvents"]) {
      if (event["ph"] == "M" && event["name"] == "thread_name") {
        const std::string name = event["args"]["name"];
        // "tile 3 (physical 66) send" gives the text after the first space, and stoi reads 3 from
        // it.
        tiles_[{event["pid"], event["tid"]}] = std::stoi(name.substr(name.find(' ') + 1));
      }
    }
    for (const json& event : trace["traceEvents"]) {
      if (event["ph"] == "X") add_slice(event);
      if (event["ph"] == "s") starts_[event["id"].get<std::uint64_t>()].push_back(event);
      if (event["ph"] == "f") finishes_[event["id"].get<std::uint64_t>()].push_back(event);
    }
    for (auto& [track, slices] : slices_) {
      std::ranges::sort(slices, {}, &Slice::start);
    }
  }

  const std::multiset<ActivityKey>& activities() const { return activities_; }
  const std::map<Track, std::vector<Slice>>& slices() const { return slices_; }
  const std::map<std::uint64_t, std::vector<json>>& starts() const { return starts_; }
  const std::map<std::uint64_t, std::vector<json>>& finishes() const { return finishes_; }

  // The slice of the event's track that holds its timestamp.
  const Slice* enclosing(const json& event) const {
    const auto found = slices_.find({event["pid"], event["tid"]});
    if (found == slices_.end()) return nullptr;
    const unsigned ts = event["ts"];
    for (const Slice& slice : found->second) {
      // Intervals are half-open, so a timestamp equal to a slice's end is outside it and a
      // zero-length slice never encloses anything.
      if (slice.start <= ts && ts < slice.end) return &slice;
    }
    return nullptr;
  }

 private:
  void add_slice(const json& event) {
    const Track track{event["pid"], event["tid"]};
    std::string kind = event["cat"];
    // Drops the 9-character "critical," prefix so kinds compare equal to the scheduler's
    // categories.
    if (kind.starts_with("critical,")) kind = kind.substr(9);
    const std::string name = event["name"];
    // "transfer 12" gives 12.
    const auto transfer = static_cast<unsigned>(std::stoul(name.substr(std::string("transfer ").size())));
    const json& args = event["args"];
    const unsigned start = event["ts"];
    const unsigned end = start + event["dur"].get<unsigned>();
    // The args must agree with ts and ts + dur.
    EXPECT_EQ(args["start"], start);
    EXPECT_EQ(args["end"], end);
    // The key is built in the same layout as scheduled_activities, so the two multisets can be
    // compared directly.
    activities_.emplace(track.first, tiles_.at(track), transfer, kind, start, end, args["memoryEnd"], args["address"]);
    slices_[track].push_back(Slice{start, end, transfer, kind});
  }

  std::map<Track, int> tiles_;
  std::multiset<ActivityKey> activities_;
  std::map<Track, std::vector<Slice>> slices_;
  std::map<std::uint64_t, std::vector<json>> starts_;
  std::map<std::uint64_t, std::vector<json>> finishes_;
};

class TraceOfExample : public testing::TestWithParam<std::string> {};

TEST_P(TraceOfExample, ParsesBackToTheScheduleItDraws) {
  // The same arguments feed scheduled_activities, so both sides load the snapshot the same way.
  const TraceArguments arguments{.snapshot = std::string(OXU_SOURCE_DIR) + "/examples/" + GetParam(), .output = "-"};
  const auto document = trace_document(arguments);
  ASSERT_TRUE(document.has_value()) << document.error().message;
  const json trace = json::parse(trace_event_json(*document));
  const ParsedTrace parsed(trace);

  // Every activity present exactly once.
  const std::multiset<ActivityKey> expected = scheduled_activities(arguments);
  ASSERT_FALSE(expected.empty());
  // Equal multisets mean each scheduled activity is drawn exactly as many times as it was
  // scheduled.
  EXPECT_EQ(parsed.activities(), expected);

  // No two complete events of one track overlap.
  for (const auto& [track, slices] : parsed.slices()) {
    for (std::size_t i = 1; i < slices.size(); ++i) {
      // Slices are sorted by start, so checking neighbours is enough to rule out any overlap.
      EXPECT_LE(slices[i - 1].end, slices[i].start) << "pid " << track.first << " tid " << track.second;
    }
  }

  // Every flow starts on a send and ends on a receive of the same transfer,
  // and every receive of a sent transfer is reached by one.
  std::size_t receives = 0;
  for (const ActivityKey& key : expected) receives += std::get<3>(key) == "receive" ? 1 : 0;
  // One flow per receive: there must be as many flow ids as scheduled receives.
  EXPECT_EQ(parsed.starts().size(), receives);
  for (const auto& [id, starts] : parsed.starts()) {
    ASSERT_EQ(starts.size(), 1U) << id;
    ASSERT_EQ(parsed.finishes().count(id), 1U) << id;
    ASSERT_EQ(parsed.finishes().at(id).size(), 1U) << id;
    // Both ends of the arrow must fall inside a slice on their own track.
    const Slice* send = parsed.enclosing(starts.front());
    const Slice* receive = parsed.enclosing(parsed.finishes().at(id).front());
    ASSERT_NE(send, nullptr) << id;
    ASSERT_NE(receive, nullptr) << id;
    EXPECT_EQ(send->kind, "send");
    EXPECT_EQ(receive->kind, "receive");
    EXPECT_EQ(send->transfer, receive->transfer);
  }
  EXPECT_EQ(parsed.finishes().size(), parsed.starts().size());
}

INSTANTIATE_TEST_SUITE_P(Examples, TraceOfExample,
                         testing::Values("small.json", "paired.json", "broadcast.json", "loopback.json"),
                         [](const testing::TestParamInfo<std::string>& example) {
                           // Test names are the file name up to its first dot, so "small.json"
                           // becomes "small".
                           return example.param.substr(0, example.param.find('.'));
                         });

}  // namespace
}  // namespace oxu::trace
