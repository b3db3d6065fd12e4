#include "run_line.hpp"

#include <array>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "oxu/toolkit/number_text.hpp"

namespace oxu::compare {

using toolkit::number_error_text;
using toolkit::NumberError;
using toolkit::parse_count;
using toolkit::parse_decimal;
using toolkit::parse_phase_id;
namespace {

constexpr std::string_view kSnapshotKey = "snapshot=";
constexpr std::string_view kHeaderTail = " tiles=";
constexpr std::string_view kMetricsTail = " phase=";

struct CountField {
  std::string_view key;
  std::int64_t PhaseMetrics::* member;
};

struct MillisecondsField {
  std::string_view key;
  double PhaseMetrics::* member;
};

// The metrics after "phase=<id>", in the bench's order.
constexpr std::array kCountFields{
    CountField{"transfers", &PhaseMetrics::transfers},
    CountField{"destinations", &PhaseMetrics::destinations},
    CountField{"initialHorizonCycles", &PhaseMetrics::initial_horizon_cycles},
    CountField{"horizonCycles", &PhaseMetrics::horizon_cycles},
    CountField{"endpointLowerBoundCycles", &PhaseMetrics::endpoint_lower_bound_cycles},
    CountField{"lowerBoundGapCycles", &PhaseMetrics::lower_bound_gap_cycles},
    CountField{"neighborhoodImprovements", &PhaseMetrics::neighborhood_improvements},
    CountField{"rowWords", &PhaseMetrics::row_words},
    CountField{"maximumRowWords", &PhaseMetrics::maximum_row_words},
};

constexpr std::array kMillisecondsFields{
    MillisecondsField{"scheduleCodegenMinMs", &PhaseMetrics::schedule_codegen_min_ms},
    MillisecondsField{"scheduleCodegenMedianMs", &PhaseMetrics::schedule_codegen_median_ms},
    MillisecondsField{"scheduleCodegenP95Ms", &PhaseMetrics::schedule_codegen_p95_ms},
    MillisecondsField{"scheduleCodegenMaxMs", &PhaseMetrics::schedule_codegen_max_ms},
    MillisecondsField{"validationMedianMs", &PhaseMetrics::validation_median_ms},
};

constexpr std::size_t kMetricsFieldCount = 1 + kCountFields.size() + kMillisecondsFields.size() + 1;
constexpr std::size_t kHeaderFieldCount = 5;

// "key=value" words separated by single spaces. Any other shape (an empty
// word, a word without '=') gives no fields, and the caller reports the line.
struct Field {
  std::string_view key;
  std::string_view value;
};

std::vector<Field> split_fields(std::string_view text) {
  std::vector<Field> fields;
  while (true) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    const std::size_t equals = word.find('=');
    if (word.empty() || equals == std::string_view::npos) return {};
    fields.push_back({word.substr(0, equals), word.substr(equals + 1)});
    if (space == std::string_view::npos) return fields;
    text.remove_prefix(space + 1);
  }
}

bool keys_are(const std::vector<Field>& fields, std::size_t first, std::span<const std::string_view> keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (fields[first + i].key != keys[i]) return false;
  }
  return true;
}

std::string bad_number(std::string_view key, NumberError error) {
  return fmt::format("{} is {}", key, number_error_text(error));
}

std::expected<std::int64_t, std::string> count_value(const Field& field) {
  const auto value = parse_count(field.value);
  if (!value) return std::unexpected(bad_number(field.key, value.error()));
  return *value;
}

bool valid_path(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

// The fields after the path of a header line; nullopt when the text does not
// have the header's shape.
std::optional<std::expected<HeaderLine, std::string>> header_tail(std::string_view tail) {
  constexpr std::array<std::string_view, kHeaderFieldCount> kKeys{"tiles", "phases", "warmup", "iterations",
                                                                  "repeatAware"};
  const std::vector<Field> fields = split_fields(tail);
  if (fields.size() != kKeys.size() || !keys_are(fields, 0, kKeys)) return std::nullopt;
  HeaderLine header;
  std::int64_t* const counts[] = {&header.tiles, &header.phases, &header.warmup, &header.iterations};
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    auto value = count_value(fields[i]);
    if (!value) return std::unexpected(std::move(value).error());
    *counts[i] = *value;
  }
  const std::string_view repeat_aware = fields.back().value;
  if (repeat_aware != "true" && repeat_aware != "false") return std::unexpected("repeatAware is not true or false");
  header.repeat_aware = repeat_aware == "true";
  return header;
}

std::expected<MetricsLine, std::string> metrics_line(std::string_view text) {
  const std::vector<Field> fields = split_fields(text);
  if (fields.size() != kMetricsFieldCount || fields.front().key != "phase" || fields.back().key != "invariants") {
    return std::unexpected("malformed metrics line");
  }
  MetricsLine line;
  const auto phase = parse_phase_id(fields.front().value);
  if (!phase) return std::unexpected(bad_number("phase", phase.error()));
  line.phase = *phase;
  std::size_t next = 1;
  for (const CountField& field : kCountFields) {
    if (fields[next].key != field.key) return std::unexpected("malformed metrics line");
    auto value = count_value(fields[next++]);
    if (!value) return std::unexpected(std::move(value).error());
    line.metrics.*field.member = *value;
  }
  for (const MillisecondsField& field : kMillisecondsFields) {
    if (fields[next].key != field.key) return std::unexpected("malformed metrics line");
    const auto value = parse_decimal(fields[next++].value);
    if (!value) return std::unexpected(bad_number(field.key, value.error()));
    line.metrics.*field.member = *value;
  }
  if (fields.back().value != "PASS") return std::unexpected("invariants is not PASS");
  return line;
}

// Whether `at` is found and lies after `other`.
bool later(std::size_t at, std::size_t other) {
  return at != std::string_view::npos && (other == std::string_view::npos || at > other);
}

std::expected<RunLine, std::string> outcome_line(std::string_view rest, std::size_t outcome_at) {
  if (!valid_path(rest.substr(0, outcome_at))) return std::unexpected("malformed outcome line");
  auto outcome = parse_outcome_fields(rest.substr(outcome_at + 1));
  if (!outcome) return std::unexpected(std::move(outcome).error());
  return OutcomeLine{.snapshot = std::string(rest.substr(0, outcome_at)), .outcome = std::move(*outcome)};
}

// "snapshot=<path> ..." is an outcome line when its last " outcome=" comes
// after any " tiles=" and " phase="; else a header when its tail after the
// last " tiles=" has the header's shape; else a tagged metrics line.
std::expected<RunLine, std::string> snapshot_line(std::string_view rest) {
  const std::size_t header_at = rest.rfind(kHeaderTail);
  const std::size_t outcome_at = rest.rfind(kOutcomeTail);
  if (later(outcome_at, header_at) && later(outcome_at, rest.rfind(kMetricsTail))) {
    return outcome_line(rest, outcome_at);
  }
  if (header_at != std::string_view::npos) {
    if (auto header = header_tail(rest.substr(header_at + 1))) {
      if (!*header) return std::unexpected(std::move(*header).error());
      if (!valid_path(rest.substr(0, header_at))) return std::unexpected("malformed header line");
      (*header)->snapshot = std::string(rest.substr(0, header_at));
      return std::move(**header);
    }
  }
  const std::size_t metrics_at = rest.rfind(kMetricsTail);
  if (metrics_at == std::string_view::npos || (header_at != std::string_view::npos && header_at > metrics_at)) {
    return std::unexpected("malformed header line");
  }
  if (!valid_path(rest.substr(0, metrics_at))) return std::unexpected("malformed metrics line");
  auto line = metrics_line(rest.substr(metrics_at + 1));
  if (!line) return std::unexpected(std::move(line).error());
  line->snapshot = std::string(rest.substr(0, metrics_at));
  return std::move(*line);
}

bool is_dump_line(std::string_view line) {
  return line.starts_with("word+") ||
         (line.starts_with("phase=") && line.find("logicalTile=") != std::string_view::npos);
}

}  // namespace

std::expected<RunLine, std::string> parse_run_line(std::string_view line) {
  if (line.empty() || line.starts_with("totalMs=") || is_dump_line(line)) return SkippedLine{};
  if (line.starts_with(kSnapshotKey)) return snapshot_line(line.substr(kSnapshotKey.size()));
  if (line.starts_with("phase=")) {
    auto metrics = metrics_line(line);
    if (!metrics) return std::unexpected(std::move(metrics).error());
    return std::move(*metrics);
  }
  return std::unexpected("unexpected line");
}

}  // namespace oxu::compare
