/*
 * Appends one metrics line to the buffer without clearing it. The phase key comes first, then each
 * kMetricFields entry in table order, with counts as integers and times to three decimals. The
 * line ends with a fixed closing key and value.
 */
#include "oxu/toolkit/metrics_line.hpp"

#include <iterator>

namespace oxu::toolkit {

void append_metrics_line(fmt::memory_buffer& line, std::uint32_t phase, const MetricValues& values) {
  const auto out = std::back_inserter(line);
  fmt::format_to(out, "{}={}", kMetricsPhaseKey, phase);
  for (const MetricField& field : kMetricFields) {
    switch (field.kind) {
      case MetricKind::Count:
        fmt::format_to(out, " {}={}", field.key, values.count(field.metric));
        break;
      case MetricKind::Milliseconds:
        fmt::format_to(out, " {}={:.3f}", field.key, values.milliseconds(field.metric));
        break;
    }
  }
  fmt::format_to(out, " {}={}", kMetricsClosingKey, kMetricsClosingValue);
}

}  // namespace oxu::toolkit
