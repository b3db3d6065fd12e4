#pragma once
// Lines of oxu-tests output for the tests, written field by field as the
// bench writes them.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace oxu::compare::testing_lines {

inline std::string header(std::string_view snapshot, int tiles = 16, bool repeat_aware = true) {
  return fmt::format("snapshot={} tiles={} phases=1 warmup=0 iterations=1 repeatAware={}\n", snapshot, tiles,
                     repeat_aware);
}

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

}  // namespace oxu::compare::testing_lines
