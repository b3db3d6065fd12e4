/*
 * Tests read oxu-tests output through read_run_text and read_run_file, and call parse_run_line and
 * snapshot_key directly. Inputs are built with the test_lines helpers: headers, tagged and
 * untagged metrics lines, and outcome lines. Each case checks either the phases, tiles, timings
 * and outcomes of the RunFile or the exact error message, whose line numbers follow RunReader's
 * counting. RunFileTest writes real files into a per-process temporary directory to cover long
 * lines, open and read failures, and a directory standing for its metrics.txt.
 */
#include "run_reader.hpp"

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "oxu/toolkit/metrics_line.hpp"
#include "snapshot_key.hpp"
#include "test_lines.hpp"

namespace oxu::compare {
namespace {

using namespace testing_lines;

// Records a failure with the reader's message but still returns an empty RunFile, so the test goes
// on to its other checks.
RunFile read_ok(const std::string& text) {
  auto run = read_run_text("run.txt", text);
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error().message);
  return run ? std::move(*run) : RunFile{};
}

// Returns "(read)" when the text was accepted, so a case expected to fail shows up as a plain
// mismatch.
std::string read_error(const std::string& text) {
  auto run = read_run_text("run.txt", text);
  return run ? std::string("(read)") : run.error().message;
}

// The map orders keys by snapshot, then phase, so the vector comes out in that order.
std::vector<PhaseKey> keys(const RunFile& run) {
  std::vector<PhaseKey> out;
  for (const auto& [key, metrics] : run.phases) out.push_back(key);
  return out;
}

TEST(RunReader, SingleRunWithItsTotal) {
  // The trailing "totalMs=" run total is skipped; only the two metrics lines become phases.
  const RunFile run =
      read_ok(header("examples/small.json") + untagged({.phase = 0, .horizon = 6420}) +
              untagged({.phase = 1, .horizon = 7000, .gap = 2130, .median_ms = "1.250"}) + "totalMs=1.631\n");
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"examples/small.json", 0}, {"examples/small.json", 1}}));
  // 16 is the tile count header() writes when none is given, as this expectation shows.
  EXPECT_EQ(run.tiles.at("examples/small.json"), 16);
  EXPECT_EQ(run.repeat_aware, RepeatAware::True);
  const PhaseMetrics& second = run.phases.at({"examples/small.json", 1}).metrics;
  EXPECT_EQ(second.horizon_cycles, 7000);
  // The lower bound is the horizon minus the gap: 7000 - 2130 = 4870.
  EXPECT_EQ(second.endpoint_lower_bound_cycles, 7000 - 2130);
  EXPECT_EQ(second.schedule_codegen_median_ms, 1.25);
  // This call sets no validation time, so 0.071 comes from the helper's default.
  EXPECT_EQ(second.validation_median_ms, 0.071);
}

// The line as the bench prints it from the shared field table reads back to
// the values it was printed from, untagged and tagged alike. Every value is
// distinct, so a field read into another's place shows; the literal line
// shows any change to the table.
TEST(RunLine, PrintedMetricsLineReadsBack) {
  using toolkit::Metric;
  // Each value differs from every other, so a field read into another's slot fails its check.
  toolkit::MetricValues values;
  values.set<Metric::Transfers>(40u);
  values.set<Metric::Destinations>(111u);
  values.set<Metric::InitialHorizonCycles>(7000u);
  values.set<Metric::HorizonCycles>(6420u);
  values.set<Metric::EndpointLowerBoundCycles>(4290u);
  values.set<Metric::LowerBoundGapCycles>(2130u);
  values.set<Metric::NeighborhoodImprovements>(3u);
  // 5,000,000,426 lies beyond the 32-bit range, so reading this count through 32 bits would show.
  values.set<Metric::RowWords>(5'000'000'426u);
  values.set<Metric::MaximumRowWords>(48u);
  values.set<Metric::ScheduleCodegenMinMs>(0.5);
  values.set<Metric::ScheduleCodegenMedianMs>(0.866);
  values.set<Metric::ScheduleCodegenP95Ms>(1.25);
  values.set<Metric::ScheduleCodegenMaxMs>(12.0);
  values.set<Metric::ValidationMedianMs>(0.071);
  fmt::memory_buffer buffer;
  // Phase 4,000,000,000 fits an unsigned 32-bit ID but not a signed one.
  toolkit::append_metrics_line(buffer, 4'000'000'000u, values);
  const std::string printed = fmt::to_string(buffer);
  // Times print with three decimals, so 0.5 becomes 0.500 and 12.0 becomes 12.000.
  EXPECT_EQ(printed,
            "phase=4000000000 transfers=40 destinations=111 initialHorizonCycles=7000 horizonCycles=6420 "
            "endpointLowerBoundCycles=4290 lowerBoundGapCycles=2130 neighborhoodImprovements=3 rowWords=5000000426 "
            "maximumRowWords=48 scheduleCodegenMinMs=0.500 scheduleCodegenMedianMs=0.866 "
            "scheduleCodegenP95Ms=1.250 scheduleCodegenMaxMs=12.000 validationMedianMs=0.071 invariants=PASS");

  // The tag's path holds a space, so it must end at the " phase=" that starts the printed tail,
  // not at the first space.
  for (const std::string_view tag : {"", "snapshot=corpus/a b.json "}) {
    const auto read = parse_run_line(std::string(tag) + printed);
    ASSERT_TRUE(read.has_value()) << tag << ": " << read.error();
    const auto* line = std::get_if<MetricsLine>(&*read);
    ASSERT_NE(line, nullptr) << tag;
    // An untagged line leaves snapshot empty; the tagged path comes back with its space intact.
    EXPECT_EQ(line->snapshot, tag.empty() ? std::nullopt : std::optional<std::string>("corpus/a b.json"));
    EXPECT_EQ(line->phase, 4'000'000'000u) << tag;
    const PhaseMetrics& m = line->metrics;
    // Fields are checked against the values they were set from rather than against literals, so
    // the mapping from metric to field is what is tested.
    const std::pair<Metric, std::int64_t> counts[] = {
        {Metric::Transfers, m.transfers},
        {Metric::Destinations, m.destinations},
        {Metric::InitialHorizonCycles, m.initial_horizon_cycles},
        {Metric::HorizonCycles, m.horizon_cycles},
        {Metric::EndpointLowerBoundCycles, m.endpoint_lower_bound_cycles},
        {Metric::LowerBoundGapCycles, m.lower_bound_gap_cycles},
        {Metric::NeighborhoodImprovements, m.neighborhood_improvements},
        {Metric::RowWords, m.row_words},
        {Metric::MaximumRowWords, m.maximum_row_words},
    };
    for (const auto& [metric, value] : counts) {
      EXPECT_EQ(static_cast<std::uint64_t>(value), values.count(metric)) << tag << " metric " << int(metric);
    }
    const std::pair<Metric, double> times[] = {
        {Metric::ScheduleCodegenMinMs, m.schedule_codegen_min_ms},
        {Metric::ScheduleCodegenMedianMs, m.schedule_codegen_median_ms},
        {Metric::ScheduleCodegenP95Ms, m.schedule_codegen_p95_ms},
        {Metric::ScheduleCodegenMaxMs, m.schedule_codegen_max_ms},
        {Metric::ValidationMedianMs, m.validation_median_ms},
    };
    for (const auto& [metric, value] : times) {
      // Exact equality holds because each time was set to a three-decimal value, which prints and
      // parses back to the same double.
      EXPECT_EQ(value, values.milliseconds(metric)) << tag << " metric " << int(metric);
    }
  }
}

// Paths keep their spaces, even spaces followed by text that looks like the
// start of a header's, a metrics line's or an outcome line's tail.
TEST(RunReader, MergedFileWithPathsHoldingSpaces) {
  // The path holds " tiles=", " phase=" and " outcome=", but each line's real tail comes after it,
  // so splitting at the last match keeps the path whole.
  const std::string odd = "corpus/my run tiles=3 phase=9 outcome=ok/b.json";
  const RunFile run =
      read_ok(header("corpus/a b.json", 64) + tagged("corpus/a b.json", {.phase = 7}) + header(odd, 4, false) +
              tagged(odd, {.phase = 2}) + tagged("corpus/a b.json", {.phase = 8}));
  // Bytewise, "corpus/a" sorts before "corpus/m", so the first snapshot's phases 7 and 8 come
  // first.
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"corpus/a b.json", 7}, {"corpus/a b.json", 8}, {odd, 2}}));
  EXPECT_EQ(run.tiles.at(odd), 4);
  // The first header uses the default repeatAware=true and the second passes false, hence Mixed.
  EXPECT_EQ(run.repeat_aware, RepeatAware::Mixed);
}

TEST(RunReader, SingleRunsAndCorpusLinesMixed) {
  // The untagged phase 1 follows b.json's header, so it belongs to b.json; the last tagged line
  // puts phase 5 on a.json with a.json's timing.
  const RunFile run =
      read_ok(header("a.json") + untagged({.phase = 0}) + "totalMs=0.100\n" + header("b.json", 16, false) +
              tagged("b.json", {.phase = 0}) + untagged({.phase = 1}) + tagged("a.json", {.phase = 5}));
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"a.json", 0}, {"a.json", 5}, {"b.json", 0}, {"b.json", 1}}));
}

TEST(RunReader, TileDumpOutputIsSkipped) {
  // Two of these lines begin with "phase=0" like a metrics line, yet they are skipped rather than
  // rejected; the blank line is skipped too.
  const RunFile run = read_ok(header("p2p.json", 4) +
                              "phase=0 logicalTile=0 transfer=0 Send cycles=140..148 memoryEnd=148 address=0x100 "
                              "words=8\n"
                              "phase=0 logicalTile=0\n"
                              "word+0 cycles=0..140 Delay\n"
                              "word+1 cycles=140..148 Send { encoding: Explicit, words: 8 }\n"
                              "\n" +
                              untagged({.phase = 0, .horizon = 178}) + "totalMs=0.021\n");
  // Only the metrics line with horizon 178 becomes a phase.
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"p2p.json", 0}}));
  EXPECT_EQ(run.phases.begin()->second.metrics.horizon_cycles, 178);
}

struct BadCase {
  std::string name;
  std::string text;
  std::string error;
};

TEST(RunReader, RejectsWhatTheBenchNeverWrites) {
  // good begins with "phase=0 ", eight characters, which the two-space and cut-short cases below
  // rely on.
  const std::string good = untagged({.phase = 0});
  const std::string h = header("a.json");
  std::string no_invariants = metrics({.phase = 1});
  // Swapping PASS for FAIL checks that a failed invariant rejects the line.
  no_invariants.replace(no_invariants.find("PASS"), 4, "FAIL");
  std::string reordered = metrics({.phase = 1});
  // Replaces the nine letters of "transfers" with a misspelling, so the field's name no longer
  // matches.
  reordered.replace(reordered.find("transfers"), 9, "tranfsers");
  const BadCase cases[] = {
      {"empty file", "", "line 1: end of file before a header line"},
      {"blank lines only", "\n\n", "line 3: end of file before a header line"},
      {"a JSON snapshot", "{\n  \"tileCount\": 16,\n", "line 1: expected a header line"},
      {"metrics before any header", good, "line 1: expected a header line"},
      {"tagged metrics before any header", tagged("a.json", {}), "line 1: expected a header line"},
      {"header without metrics", h + "totalMs=0.001\n", "line 3: end of file before any metrics line"},
      {"tagged without its header", h + good + tagged("b.json", {.phase = 3}),
       "line 3: snapshot b.json has no header line before it"},
      {"duplicate phase", h + good + "totalMs=1.000\n" + tagged("a.json", {.phase = 0}),
       "line 4: phase 0 of snapshot a.json appears twice"},
      {"second header with other tiles", h + good + header("a.json", 32),
       "line 3: snapshot a.json has tiles=32 here but tiles=16 in an earlier header"},
      {"stray text", h + good + "Segmentation fault\n", "line 3: unexpected line"},
      {"header without a path", "snapshot= tiles=16 phases=1 warmup=0 iterations=1 repeatAware=true\n",
       "line 1: malformed header line"},
      {"header missing a field", "snapshot=a.json tiles=16 phases=1 warmup=0 repeatAware=true\n",
       "line 1: malformed header line"},
      {"header flag not a bool", "snapshot=a.json tiles=16 phases=1 warmup=0 iterations=1 repeatAware=yes\n",
       "line 1: repeatAware is not true or false"},
      {"header count overflows",
       "snapshot=a.json tiles=99999999999999999999 phases=1 warmup=0 iterations=1 "
       "repeatAware=true\n",
       "line 1: tiles is too large"},
      {"metrics field missing", h + "phase=0 transfers=40 invariants=PASS\n", "line 2: malformed metrics line"},
      {"metrics field renamed", h + reordered + "\n", "line 2: malformed metrics line"},
      {"metrics with two spaces", h + "phase=0  " + good.substr(8), "line 2: malformed metrics line"},
      {"phase ID too large", h + untagged({.phase = 0}).replace(6, 1, "4294967296"), "line 2: phase is too large"},
      {"negative horizon", h + untagged({.horizon = 6420}).replace(good.find("horizonCycles=") + 14, 0, "-"),
       "line 2: horizonCycles is not a number"},
      {"time not a number", h + metrics({.median_ms = "nan"}) + "\n",
       "line 2: scheduleCodegenMedianMs is not a number"},
      {"failed invariants", h + no_invariants + "\n", "line 2: invariants is not PASS"},
      {"tagged metrics without a path", h + "snapshot= " + good, "line 2: malformed metrics line"},
      {"line cut short", h + good.substr(0, 60), "line 2: malformed metrics line"},
      {"explorer line, tagged",
       "snapshot=a.json phase=0 transfers=40 productionHorizonCycles=6420 bestHorizonCycles=5364 "
       "lowerBoundCycles=4350 endpointLowerBoundCycles=4290 gapClosedPercent=51.0 candidates=640 seconds=0.124 "
       "strategy=late-acceptance\n",
       "line 1: an oxu-explore line (to compare explored horizons, replay the orders with oxu-explore --replay "
       "FILE --bench-lines)"},
  };
  for (const BadCase& c : cases) {
    // Every message begins with the file name given to read_run_text.
    EXPECT_EQ(read_error(c.text), "run.txt is not oxu-tests output: " + c.error) << c.name;
  }
}

// Each phase keeps the warmup and iterations of the latest header of its
// snapshot when its line is read; the heading takes their ranges.
TEST(RunReader, PhasesKeepTheTimingOfTheirHeader) {
  // a.json's first header has iterations 5 and warmup 1, so phases 0 and 1 both get {1,5} even
  // with b.json's header between them, since timings are kept per snapshot. Its second header
  // (iterations 3, warmup 2) gives phase 2 {2,3}, and the untagged phase 3 follows that header
  // too.
  const RunFile run =
      read_ok(header("a.json", 16, true, 5, 1) + tagged("a.json", {.phase = 0}) + header("b.json", 16, true, 1) +
              tagged("b.json", {.phase = 0}) + tagged("a.json", {.phase = 1}) + header("a.json", 16, true, 3, 2) +
              tagged("a.json", {.phase = 2}) + untagged({.phase = 3}));
  const auto timing = [&](std::string_view snapshot, std::uint32_t phase) {
    const Timing t = run.phases.at({std::string(snapshot), phase}).timing;
    return std::pair{t.warmup, t.iterations};
  };
  EXPECT_EQ(timing("a.json", 0), (std::pair<std::int64_t, std::int64_t>{1, 5}));
  EXPECT_EQ(timing("a.json", 1), (std::pair<std::int64_t, std::int64_t>{1, 5}));
  EXPECT_EQ(timing("b.json", 0), (std::pair<std::int64_t, std::int64_t>{0, 1}));
  EXPECT_EQ(timing("a.json", 2), (std::pair<std::int64_t, std::int64_t>{2, 3}));
  EXPECT_EQ(timing("a.json", 3), (std::pair<std::int64_t, std::int64_t>{2, 3}));
  // Over the three headers, warmups 1, 0, 2 give {0,2} and iterations 5, 1, 3 give {1,5}.
  EXPECT_EQ(run.warmup, (CountRange{0, 2}));
  EXPECT_EQ(run.iterations, (CountRange{1, 5}));
}

struct KeyCase {
  std::string name;
  std::string key;
};

TEST(SnapshotKey, SpellingsOfOnePathAreOneKey) {
  // "./" and doubled slashes drop out and "x/.." cancels, but a leading ".." and a trailing slash
  // stay, and an absolute path stays absolute.
  const KeyCase cases[] = {
      {"examples/small.json", "examples/small.json"},
      {"./examples//small.json", "examples/small.json"},
      {"examples/./sub/../small.json", "examples/small.json"},
      {"././a b/c.json", "a b/c.json"},
      {"/abs/corpus/../x.json", "/abs/x.json"},
      {"../up.json", "../up.json"},
      {"small.json", "small.json"},
      {"corpus/sub/", "corpus/sub/"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(snapshot_key(c.name), c.key) << c.name;
}

// Headers, tags and outcome lines that spell the same path differently
// describe one snapshot.
TEST(RunReader, NamesAreReadAsKeys) {
  // The outcome line, the header and the tag spell corpus/a.json three ways; all land on one key,
  // and the untagged phase 1 follows the header.
  const RunFile run = read_ok(ok(".//corpus/a.json") + header("./corpus/a.json") +
                              tagged("corpus/x/../a.json", {.phase = 0}) + untagged({.phase = 1}));
  EXPECT_EQ(keys(run), (std::vector<PhaseKey>{{"corpus/a.json", 0}, {"corpus/a.json", 1}}));
  EXPECT_TRUE(run.tiles.contains("corpus/a.json"));
  EXPECT_TRUE(run.outcomes.contains("corpus/a.json"));
  EXPECT_EQ(read_error(ok("corpus/a.json") + ok("./corpus//a.json")),
            "run.txt is not oxu-tests output: line 2: snapshot corpus/a.json has a second outcome line");
}

struct OutcomeCase {
  std::string name;
  std::string line;
  std::string key;
  SnapshotOutcome outcome;
};

TEST(RunReader, OutcomeLines) {
  const std::string sha = digest('a');
  // ok without a fingerprint leaves bytes and sha256 at their defaults; failed by a signal has
  // exit 0 and signal 9; unfinished and could-not-run set neither exit nor signal.
  const OutcomeCase cases[] = {
      {"ok with a fingerprint",
       ok("corpus/a.json", sha, "5120"),
       "corpus/a.json",
       {.outcome = Outcome::Ok, .run = "runs/000000", .bytes = 5120, .sha256 = sha, .exit_status = 0, .signal = 0}},
      {"ok without one",
       ok("corpus/a.json"),
       "corpus/a.json",
       {.outcome = Outcome::Ok, .run = "runs/000000", .exit_status = 0, .signal = 0}},
      {"failed with an exit status",
       failed("corpus/broken.json", R"("Error: parse /abs/corpus/broken.json\n\nCaused by:\n    EOF")", 1),
       "corpus/broken.json",
       {.outcome = Outcome::Failed,
        .run = "runs/000001",
        .exit_status = 1,
        .signal = 0,
        .error = "Error: parse /abs/corpus/broken.json\n\nCaused by:\n    EOF"}},
      {"failed by a signal",
       failed("a.json", R"("")", 0, 9),
       "a.json",
       {.outcome = Outcome::Failed, .run = "runs/000001", .exit_status = 0, .signal = 9}},
      {"unfinished", unfinished("a.json"), "a.json", {.outcome = Outcome::Unfinished, .run = "runs/000002"}},
      {"could not run",
       "snapshot=a.json outcome=could-not-run run=runs/000003 bytes=- sha256=- exit=- signal=- "
       R"(error="could not run on ssh -p 2222 b7: ssh: connect to host b7 port 2222: Connection refused")"
       "\n",
       "a.json",
       {.outcome = Outcome::CouldNotRun,
        .run = "runs/000003",
        .error = "could not run on ssh -p 2222 b7: ssh: connect to host b7 port 2222: Connection refused"}},
      {"every escape",
       failed("a.json", R"("q\" b\\ s\/ \b\f\n\r\t k\u003dv \u00e9 \ud83d\ude00 raw-é")"),
       "a.json",
       {.outcome = Outcome::Failed,
        .run = "runs/000001",
        .exit_status = 1,
        .signal = 0,
        .error = "q\" b\\ s/ \b\f\n\r\t k=v \xc3\xa9 \xf0\x9f\x98\x80 raw-\xc3\xa9"}},
      {"escaped NUL and DEL",
       failed("a.json", "\"\\u0000\x7f\""),
       "a.json",
       {.outcome = Outcome::Failed,
        .run = "runs/000001",
        .exit_status = 1,
        .signal = 0,
        .error = std::string("\0\x7f", 2)}},
      // The key ends at the last " outcome=", whatever the path holds.
      {"key holding the fields' words",
       unfinished("c/x outcome=ok tiles=3 phase=2 run=runs/000001.json"),
       "c/x outcome=ok tiles=3 phase=2 run=runs/000001.json",
       {.outcome = Outcome::Unfinished, .run = "runs/000002"}},
  };
  for (const OutcomeCase& c : cases) {
    const RunFile run = read_ok(c.line);
    // Each line is a whole valid file on its own.
    ASSERT_EQ(run.outcomes.size(), 1u) << c.name;
    EXPECT_EQ(run.outcomes.begin()->first, c.key) << c.name;
    EXPECT_EQ(run.outcomes.begin()->second, c.outcome) << c.name;
  }
}

TEST(RunReader, RejectsMalformedOutcomeLines) {
  const std::string sha = digest('0');
  // The key is always a.json, so only the text after "outcome=" varies between cases.
  const auto line = [](std::string_view fields) { return "snapshot=a.json outcome=" + std::string(fields) + "\n"; };
  // An ok line in which only bytes and sha256 vary.
  const auto ok_with = [&](std::string_view bytes, std::string_view digest_text) {
    return line(fmt::format(R"(ok run=runs/000000 bytes={} sha256={} exit=0 signal=0 error="")", bytes, digest_text));
  };
  // A failed line with exit, signal and the error varied; the error is passed without added
  // quotes, so cases can drop or damage them.
  const auto failed_with = [&](std::string_view exit_status, std::string_view signal, std::string_view error) {
    return line(
        fmt::format("failed run=runs/000001 bytes=- sha256=- exit={} signal={} error={}", exit_status, signal, error));
  };
  // By kind: ok needs exit=0, signal=0 and an empty error; unfinished needs '-' for exit and
  // signal and an empty error; could-not-run needs '-' for both and a non-empty cause; failed
  // needs both numbers. In "error ends in a backslash" the backslash escapes the last quote, so no
  // closing quote remains.
  const BadCase cases[] = {
      {"field missing", line(R"(ok run=runs/000000 bytes=- exit=0 signal=0 error="")"), "malformed outcome line"},
      {"fields reordered", line(R"(ok run=runs/000000 sha256=- bytes=- exit=0 signal=0 error="")"),
       "malformed outcome line"},
      {"two spaces", line(R"(ok  run=runs/000000 bytes=- sha256=- exit=0 signal=0 error="")"),
       "malformed outcome line"},
      {"no error field", line("ok run=runs/000000 bytes=- sha256=- exit=0 signal=0"), "malformed outcome line"},
      {"error field renamed", line(R"(ok run=runs/000000 bytes=- sha256=- exit=0 signal=0 errors="")"),
       "malformed outcome line"},
      {"no key",
       R"(snapshot= outcome=ok run=runs/000000 bytes=- sha256=- exit=0 signal=0 error="")"
       "\n",
       "malformed outcome line"},
      {"unknown outcome", line(R"(done run=runs/000000 bytes=- sha256=- exit=0 signal=0 error="")"),
       "outcome is not ok, failed, could-not-run or unfinished"},
      {"run of five digits", line(R"(ok run=runs/00000 bytes=- sha256=- exit=0 signal=0 error="")"),
       "run is not runs/ followed by six digits"},
      {"run of seven digits", line(R"(ok run=runs/0000000 bytes=- sha256=- exit=0 signal=0 error="")"),
       "run is not runs/ followed by six digits"},
      {"run elsewhere", line(R"(ok run=jobs/000000 bytes=- sha256=- exit=0 signal=0 error="")"),
       "run is not runs/ followed by six digits"},
      {"run unknown", line(R"(ok run=- bytes=- sha256=- exit=0 signal=0 error="")"),
       "run is not runs/ followed by six digits"},
      {"bytes not a number", ok_with("5k", "-"), "bytes is not a number"},
      {"bytes too large", ok_with("99999999999999999999", "-"), "bytes is too large"},
      {"sha256 upper-case", ok_with("-", digest('A')), "sha256 is not 64 lower-case hex digits"},
      {"sha256 short", ok_with("-", sha.substr(1)), "sha256 is not 64 lower-case hex digits"},
      {"sha256 not hex", ok_with("-", digest('g')), "sha256 is not 64 lower-case hex digits"},
      {"exit not a number", failed_with("x", "0", R"("")"), "exit is not a number"},
      {"negative signal", failed_with("1", "-1", R"("")"), "signal is not a number"},
      {"ok that exited 1", line(R"(ok run=runs/000000 bytes=- sha256=- exit=1 signal=0 error="")"),
       R"(an ok outcome has exit=0 signal=0 error="")"},
      {"ok with an error", line(R"(ok run=runs/000000 bytes=- sha256=- exit=0 signal=0 error="Error: x")"),
       R"(an ok outcome has exit=0 signal=0 error="")"},
      {"unfinished with an exit status",
       line(R"(unfinished run=runs/000000 bytes=- sha256=- exit=0 signal=- error="")"),
       R"(an unfinished outcome has exit=- signal=- error="")"},
      {"could not run without a cause",
       line(R"(could-not-run run=runs/000000 bytes=- sha256=- exit=- signal=- error="")"),
       "a could-not-run outcome has exit=- signal=- and its cause in error"},
      {"could not run with an exit status",
       line(R"(could-not-run run=runs/000000 bytes=- sha256=- exit=1 signal=0 error="could not run on h: x")"),
       "a could-not-run outcome has exit=- signal=- and its cause in error"},
      {"failed without an exit status", failed_with("-", "0", R"("")"),
       "a failed outcome has its exit status and signal"},
      {"error not quoted", failed_with("1", "0", "Error:"), "error is not a JSON string: no opening quote"},
      {"error not closed", failed_with("1", "0", R"("Error: x)"), "error is not a JSON string: no closing quote"},
      {"error ends in a backslash", failed_with("1", "0", R"("Error\")"),
       "error is not a JSON string: no closing quote"},
      {"text after the error", failed_with("1", "0", R"("a" b)"),
       "error is not a JSON string: text after the closing quote"},
      {"unknown escape", failed_with("1", "0", R"("\x41")"), R"(error is not a JSON string: unknown escape \x)"},
      {"short \\u", failed_with("1", "0", R"("\u12")"), R"(error is not a JSON string: \u without four hex digits)"},
      {"\\u not hex", failed_with("1", "0", R"("\u12g4")"),
       R"(error is not a JSON string: \u without four hex digits)"},
      {"lone high surrogate", failed_with("1", "0", R"("\ud83d x")"),
       R"(error is not a JSON string: unpaired surrogate \ud83d)"},
      {"high surrogate before a non-surrogate", failed_with("1", "0", R"("\ud83d\u0041")"),
       R"(error is not a JSON string: unpaired surrogate \ud83d)"},
      {"lone low surrogate", failed_with("1", "0", R"("\ude00")"),
       R"(error is not a JSON string: unpaired surrogate \ude00)"},
      {"raw tab", failed_with("1", "0", "\"a\tb\""), "error is not a JSON string: unescaped control character 0x09"},
      {"raw '='", failed_with("1", "0", R"("a=b")"), R"(error holds a '=' not written as \u003d)"},
  };
  for (const BadCase& c : cases) {
    EXPECT_EQ(read_error(c.text), "run.txt is not oxu-tests output: line 1: " + c.error) << c.name;
  }
}

// A corpus whose every snapshot failed has outcome lines only: a valid
// file without phases. Outcome lines may come before the first header.
TEST(RunReader, FilesOfOutcomeLines) {
  // The blank line between the outcome lines comes before any header, so it is skipped.
  const RunFile all_failed = read_ok(failed("a.json") + "\n" + unfinished("b.json"));
  EXPECT_TRUE(all_failed.phases.empty());
  EXPECT_EQ(all_failed.outcomes.size(), 2u);
  EXPECT_TRUE(all_failed.tiles.empty());
  // With no header at all there is no verdict and no warmup or iteration range.
  EXPECT_EQ(all_failed.repeat_aware, RepeatAware::Unknown);
  EXPECT_FALSE(all_failed.warmup.has_value());
  EXPECT_FALSE(all_failed.iterations.has_value());

  // The failed snapshot printed its header, then failed before any phase.
  const RunFile header_only = read_ok(failed("a.json") + header("a.json"));
  // A header without phases is accepted because the file also holds an outcome line.
  EXPECT_TRUE(header_only.phases.empty());
  EXPECT_EQ(header_only.repeat_aware, RepeatAware::True);

  // The failed a.json has no header or phases; b.json's tagged phase follows its own header.
  const RunFile mixed = read_ok(failed("a.json") + ok("b.json") + header("b.json") + tagged("b.json", {.phase = 2}));
  EXPECT_EQ(keys(mixed), (std::vector<PhaseKey>{{"b.json", 2}}));

  const BadCase cases[] = {
      {"metrics after outcome lines only", ok("a.json") + untagged({}), "line 2: expected a header line"},
      {"tagged metrics after outcome lines only", ok("a.json") + tagged("a.json", {}),
       "line 2: expected a header line"},
      {"tagged metrics of a snapshot without a header", ok("a.json") + header("b.json") + tagged("a.json", {}),
       "line 3: snapshot a.json has no header line before it"},
  };
  for (const BadCase& c : cases) {
    EXPECT_EQ(read_error(c.text), "run.txt is not oxu-tests output: " + c.error) << c.name;
  }
}

class RunFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process ID in the name keeps concurrent test processes out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("oxu-compare-reader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Removes the directory and everything the test wrote into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(RunFileTest, ReadsLongLinesWhole) {
  // 2^20 'x' characters plus " y.json" make a line over a megabyte, which getline must grow its
  // buffer to hold.
  const std::string path_with_spaces = std::string(1 << 20, 'x') + " y.json";
  const std::string file = write("long.txt", header(path_with_spaces) + tagged(path_with_spaces, {.phase = 3}));
  const auto run = read_run_file(file);
  // Only the first 200 characters of a failure are printed, since the message repeats the long
  // path.
  ASSERT_TRUE(run.has_value()) << run.error().message.substr(0, 200);
  EXPECT_TRUE(run->phases.contains({path_with_spaces, 3}));
}

TEST_F(RunFileTest, ReportsFilesThatCannotBeRead) {
  const std::string missing = (dir_ / "missing.txt").string();
  const auto absent = read_run_file(missing);
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().message, "open " + missing);
  EXPECT_EQ(absent.error().causes, std::vector<std::string>{toolkit::os_error_text(ENOENT)});

  // A directory stands for its metrics.txt, which must be a file.
  const std::string metrics = (dir_ / "metrics.txt").string();
  // dir_ has no metrics.txt yet, so opening the derived path fails and the message names that
  // path, not the directory.
  const auto directory = read_run_file(dir_.string());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message, "open " + metrics);
  EXPECT_EQ(directory.error().causes, std::vector<std::string>{toolkit::os_error_text(ENOENT)});

  // metrics.txt now exists as a directory: opening it succeeds, and the failure shows at the first
  // read as EISDIR.
  std::filesystem::create_directory(metrics);
  // With the trailing slash, the path's "/" operator adds no second separator, so the resolved
  // path still equals metrics.
  const auto not_a_file = read_run_file(dir_.string() + "/");
  ASSERT_FALSE(not_a_file.has_value());
  EXPECT_EQ(not_a_file.error().message, "read " + metrics);
  EXPECT_EQ(not_a_file.error().causes, std::vector<std::string>{toolkit::os_error_text(EISDIR)});
}

TEST_F(RunFileTest, ADirectoryStandsForItsMetricsFile) {
  // The corpus file begins with an outcome line, then a header and its tagged phase.
  write("metrics.txt", failed("corpus/a.json") + header("corpus/b.json") + tagged("corpus/b.json", {.phase = 1}));
  const auto run = read_run_file(dir_.string());
  ASSERT_TRUE(run.has_value()) << run.error().message;
  // The RunFile is named after the resolved file, not after the directory given.
  EXPECT_EQ(run->name, (dir_ / "metrics.txt").string());
  EXPECT_TRUE(run->phases.contains({"corpus/b.json", 1}));
  EXPECT_TRUE(run->outcomes.contains("corpus/a.json"));
}

}  // namespace
}  // namespace oxu::compare
