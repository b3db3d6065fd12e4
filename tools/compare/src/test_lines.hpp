#pragma once
// Lines of oxu-tests output for the tests, written field by field as the
// bench writes them.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace oxu::compare::testing_lines {

inline std::string header(std::string_view snapshot, int tiles = 16, bool repeat_aware = true, int iterations = 3,
                          int warmup = 0) {
  return fmt::format("snapshot={} tiles={} phases=1 warmup={} iterations={} repeatAware={}\n", snapshot, tiles, warmup,
                     iterations, repeat_aware);
}

// A header of a run timed once.
inline std::string single_run_header(std::string_view snapshot) { return header(snapshot, 16, true, 1); }

struct Phase {
  std::uint32_t phase = 0;
  std::int64_t horizon = 6420;
  std::int64_t gap = 0;  // at most the horizon
  std::int64_t row_words = 426;
  std::int64_t improvements = 0;
  std::string_view median_ms = "0.866";
};

// The metrics line, untagged, without its newline.
inline std::string metrics(const Phase& p) {
  return fmt::format(
      "phase={} transfers=40 destinations=111 initialHorizonCycles={} horizonCycles={} "
      "endpointLowerBoundCycles={} lowerBoundGapCycles={} neighborhoodImprovements={} rowWords={} "
      "maximumRowWords=48 scheduleCodegenMinMs=0.500 scheduleCodegenMedianMs={} scheduleCodegenP95Ms=1.000 "
      "scheduleCodegenMaxMs=1.000 validationMedianMs=0.071 invariants=PASS",
      p.phase, p.horizon, p.horizon, p.horizon - p.gap, p.gap, p.improvements, p.row_words, p.median_ms);
}

// The line as a corpus file tags it.
inline std::string tagged(std::string_view snapshot, const Phase& p) {
  return fmt::format("snapshot={} {}\n", snapshot, metrics(p));
}

inline std::string untagged(const Phase& p) { return metrics(p) + "\n"; }

// An outcome line of a corpus file; `fields` from "run=" on.
inline std::string outcome(std::string_view snapshot, std::string_view kind, std::string_view fields) {
  return fmt::format("snapshot={} outcome={} {}\n", snapshot, kind, fields);
}

// A 64-digit SHA-256 made of one repeated hex digit.
inline std::string digest(char digit) { return std::string(64, digit); }

inline std::string ok(std::string_view snapshot, std::string_view sha256 = "-", std::string_view bytes = "-") {
  return outcome(snapshot, "ok",
                 fmt::format("run=runs/000000 bytes={} sha256={} exit=0 signal=0 error=\"\"", bytes, sha256));
}

// `error` is the JSON literal as the line holds it, quotes included.
inline std::string failed(std::string_view snapshot, std::string_view error = R"("Error: parse")", int exit_status = 1,
                          int signal = 0) {
  return outcome(
      snapshot, "failed",
      fmt::format("run=runs/000001 bytes=- sha256=- exit={} signal={} error={}", exit_status, signal, error));
}

inline std::string could_not_run(std::string_view snapshot) {
  return outcome(snapshot, "could-not-run",
                 R"(run=runs/000003 bytes=- sha256=- exit=- signal=- error="could not run on b7: no answer")");
}

inline std::string unfinished(std::string_view snapshot) {
  return outcome(snapshot, "unfinished", R"(run=runs/000002 bytes=- sha256=- exit=- signal=- error="")");
}

}  // namespace oxu::compare::testing_lines
