/*
 * Tests the metrics line against exact text in several cases. These are distinct values in table
 * order, all values unset, and extreme counts and phases with rounded times. It also checks that
 * every key is a distinct word with no space or equals sign.
 */
#include "oxu/toolkit/metrics_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxu::toolkit {
namespace {

// Formats into a fresh buffer so that each test compares a whole line.
std::string printed(std::uint32_t phase, const MetricValues& values) {
  fmt::memory_buffer line;
  append_metrics_line(line, phase, values);
  return fmt::to_string(line);
}

// Every value distinct, so that a field printing another's value shows.
MetricValues distinct_values() {
  MetricValues values;
  values.set<Metric::Transfers>(40u);
  values.set<Metric::Destinations>(111u);
  values.set<Metric::InitialHorizonCycles>(7000u);
  values.set<Metric::HorizonCycles>(6420u);
  values.set<Metric::EndpointLowerBoundCycles>(4290u);
  values.set<Metric::LowerBoundGapCycles>(2130u);
  values.set<Metric::NeighborhoodImprovements>(3u);
  values.set<Metric::RowWords>(426u);
  values.set<Metric::MaximumRowWords>(48u);
  // These times make three-decimal formatting visible: 0.5 prints as 0.500 and 12.0 as 12.000.
  values.set<Metric::ScheduleCodegenMinMs>(0.5);
  values.set<Metric::ScheduleCodegenMedianMs>(0.866);
  values.set<Metric::ScheduleCodegenP95Ms>(1.25);
  values.set<Metric::ScheduleCodegenMaxMs>(12.0);
  values.set<Metric::ValidationMedianMs>(0.071);
  return values;
}

// The expected string fixes the field order, so reordering kMetricFields or renaming a key fails
// here.
TEST(MetricsLine, EveryFieldInTheTablesOrder) {
  EXPECT_EQ(printed(9, distinct_values()),
            "phase=9 transfers=40 destinations=111 initialHorizonCycles=7000 horizonCycles=6420 "
            "endpointLowerBoundCycles=4290 lowerBoundGapCycles=2130 neighborhoodImprovements=3 rowWords=426 "
            "maximumRowWords=48 scheduleCodegenMinMs=0.500 scheduleCodegenMedianMs=0.866 "
            "scheduleCodegenP95Ms=1.250 scheduleCodegenMaxMs=12.000 validationMedianMs=0.071 invariants=PASS");
}

TEST(MetricsLine, UnsetValuesAreZero) {
  // A default MetricValues prints every count as 0 and every time as 0.000, so unset fields are
  // still printed.
  EXPECT_EQ(printed(0, MetricValues{}),
            "phase=0 transfers=0 destinations=0 initialHorizonCycles=0 horizonCycles=0 endpointLowerBoundCycles=0 "
            "lowerBoundGapCycles=0 neighborhoodImprovements=0 rowWords=0 maximumRowWords=0 "
            "scheduleCodegenMinMs=0.000 scheduleCodegenMedianMs=0.000 scheduleCodegenP95Ms=0.000 "
            "scheduleCodegenMaxMs=0.000 validationMedianMs=0.000 invariants=PASS");
}

// The edges of each kind: counts and phase IDs in full, times rounded to
// three decimals.
TEST(MetricsLine, ValuesAtTheirEdges) {
  struct Case {
    double milliseconds;
    std::string_view time;
  };
  // 0.0004 rounds down to 0.000, 0.0996 rounds up to 0.100, and large times keep every integer
  // digit instead of switching to exponent form.
  const Case cases[] = {
      {0.0004, "0.000"}, {0.0996, "0.100"}, {0.0714, "0.071"}, {2250.0, "2250.000"}, {1e9, "1000000000.000"}};
  for (const Case& c : cases) {
    MetricValues values;
    // The largest count and phase must print in full, as 18446744073709551615 and 4294967295.
    values.set<Metric::RowWords>(UINT64_MAX);
    values.set<Metric::ValidationMedianMs>(c.milliseconds);
    const std::string line = printed(UINT32_MAX, values);
    EXPECT_TRUE(line.starts_with("phase=4294967295 ")) << line;
    EXPECT_NE(line.find(" rowWords=18446744073709551615 "), std::string::npos) << line;
    EXPECT_NE(line.find(fmt::format(" validationMedianMs={} invariants=PASS", c.time)), std::string::npos)
        << c.milliseconds << ": " << line;
  }
}

// Each key is one word a reader can split on and tell apart from the others.
TEST(MetricsLine, KeysAreDistinctWords) {
  std::vector<std::string_view> keys{kMetricsPhaseKey, kMetricsClosingKey};
  for (const MetricField& field : kMetricFields) keys.push_back(field.key);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_FALSE(keys[i].empty()) << i;
    EXPECT_EQ(keys[i].find_first_of(" ="), std::string_view::npos) << keys[i];
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(keys[i], keys[j]);
  }
  // kMetricsWordCount must equal the phase key plus the closing key plus one key per table field.
  EXPECT_EQ(kMetricsWordCount, keys.size());
}

}  // namespace
}  // namespace oxu::toolkit
