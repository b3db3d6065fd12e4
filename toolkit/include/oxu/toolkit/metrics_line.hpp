#pragma once
// The metrics line oxu-tests prints for every phase and oxu-compare reads
// back:
//
//   phase=<id> transfers=<n> ... maximumRowWords=<n>
//       scheduleCodegenMinMs=<ms> ... validationMedianMs=<ms> invariants=PASS   (one line)
//
// kMetricFields is the line's one declaration: its keys in order and the
// kind of each value, a count printed in decimal or milliseconds printed
// with three decimals. The bench prints the line from it and the compare
// tool reads the line by it, so a key added, renamed or moved shows up in
// both at once.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace oxu::toolkit {

// Every metric of the line, by name; where it stands in the line and what
// its key reads is up to kMetricFields.
enum class Metric : std::uint8_t {
  Transfers,
  Destinations,
  InitialHorizonCycles,
  HorizonCycles,
  EndpointLowerBoundCycles,
  LowerBoundGapCycles,
  NeighborhoodImprovements,
  RowWords,
  MaximumRowWords,
  ScheduleCodegenMinMs,
  ScheduleCodegenMedianMs,
  ScheduleCodegenP95Ms,
  ScheduleCodegenMaxMs,
  ValidationMedianMs,
};

inline constexpr std::size_t kMetricCount = 14;

enum class MetricKind : std::uint8_t {
  Count,         // decimal digits
  Milliseconds,  // digits, '.', three digits
};

struct MetricField {
  Metric metric;
  std::string_view key;
  MetricKind kind;
};

// "phase=<id>" opens the line.
inline constexpr std::string_view kMetricsPhaseKey = "phase";

// The fields after the phase, in the order of the line.
inline constexpr std::array<MetricField, kMetricCount> kMetricFields{{
    {Metric::Transfers, "transfers", MetricKind::Count},
    {Metric::Destinations, "destinations", MetricKind::Count},
    {Metric::InitialHorizonCycles, "initialHorizonCycles", MetricKind::Count},
    {Metric::HorizonCycles, "horizonCycles", MetricKind::Count},
    {Metric::EndpointLowerBoundCycles, "endpointLowerBoundCycles", MetricKind::Count},
    {Metric::LowerBoundGapCycles, "lowerBoundGapCycles", MetricKind::Count},
    {Metric::NeighborhoodImprovements, "neighborhoodImprovements", MetricKind::Count},
    {Metric::RowWords, "rowWords", MetricKind::Count},
    {Metric::MaximumRowWords, "maximumRowWords", MetricKind::Count},
    {Metric::ScheduleCodegenMinMs, "scheduleCodegenMinMs", MetricKind::Milliseconds},
    {Metric::ScheduleCodegenMedianMs, "scheduleCodegenMedianMs", MetricKind::Milliseconds},
    {Metric::ScheduleCodegenP95Ms, "scheduleCodegenP95Ms", MetricKind::Milliseconds},
    {Metric::ScheduleCodegenMaxMs, "scheduleCodegenMaxMs", MetricKind::Milliseconds},
    {Metric::ValidationMedianMs, "validationMedianMs", MetricKind::Milliseconds},
}};

// "invariants=PASS" closes the line: the bench prints a line only for a
// phase whose every run passed the invariant checker.
inline constexpr std::string_view kMetricsClosingKey = "invariants";
inline constexpr std::string_view kMetricsClosingValue = "PASS";

// The words of a whole line: the phase, the metrics and the closing word.
inline constexpr std::size_t kMetricsWordCount = 1 + kMetricFields.size() + 1;

// Every metric has exactly one field.
static_assert(
    [] {
      std::array<int, kMetricCount> seen{};
      for (const MetricField& field : kMetricFields) {
        if (std::to_underlying(field.metric) >= kMetricCount) return false;
        ++seen[std::to_underlying(field.metric)];
      }
      return std::ranges::all_of(seen, [](int fields) { return fields == 1; });
    }(),
    "kMetricFields must list every Metric once");

[[nodiscard]] constexpr MetricKind metric_kind(Metric metric) {
  return std::ranges::find(kMetricFields, metric, &MetricField::metric)->kind;
}

// The values of one phase's metrics, each set under its name. A count takes
// an unsigned integer and a time a double; a value of the other kind does
// not compile.
class MetricValues {
 public:
  template <Metric M>
    requires(metric_kind(M) == MetricKind::Count)
  constexpr void set(std::unsigned_integral auto count) {
    counts_[std::to_underlying(M)] = count;
  }

  template <Metric M>
    requires(metric_kind(M) == MetricKind::Milliseconds)
  constexpr void set(std::same_as<double> auto milliseconds) {
    milliseconds_[std::to_underlying(M)] = milliseconds;
  }

  [[nodiscard]] constexpr std::uint64_t count(Metric metric) const { return counts_[std::to_underlying(metric)]; }
  [[nodiscard]] constexpr double milliseconds(Metric metric) const { return milliseconds_[std::to_underlying(metric)]; }

 private:
  std::array<std::uint64_t, kMetricCount> counts_{};
  std::array<double, kMetricCount> milliseconds_{};
};

// Appends the metrics line of `phase`, without its newline, to `line`. A
// line of everyday values fits the buffer's inline storage.
void append_metrics_line(fmt::memory_buffer& line, std::uint32_t phase, const MetricValues& values);

}  // namespace oxu::toolkit
