/*
 * Parses one line of a bench run file into a RunLine: a skipped line, an outcome line, a header
 * line, or a metrics line that may be tagged with its snapshot path. parse_run_line picks the kind
 * by prefix. snapshot_line tells the tagged kinds apart by the last occurrence of each separator,
 * because a path may itself contain spaces and keys. Fields are split into key=value words,
 * checked in the exact order the toolkit tables give, and stored through metric_slot into
 * PhaseMetrics members. Each failure returns a message instead of a value.
 */
#include "run_line.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "oxu/toolkit/metrics_line.hpp"
#include "oxu/toolkit/number_text.hpp"

namespace oxu::compare {

using toolkit::Metric;
using toolkit::MetricField;
using toolkit::MetricKind;
using toolkit::number_error_text;
using toolkit::NumberError;
using toolkit::parse_count;
using toolkit::parse_decimal;
using toolkit::parse_phase_id;
namespace {

constexpr std::string_view kSnapshotKey = "snapshot=";
constexpr std::string_view kHeaderTail = " tiles=";

// " phase=": where the path of a tagged metrics line ends.
constexpr auto kMetricsTailText = [] {
  // Built at compile time from the toolkit phase key: a leading space, the key, then '='. The
  // array is therefore two characters longer than the key.
  std::array<char, toolkit::kMetricsPhaseKey.size() + 2> text{};
  text.front() = ' ';
  std::ranges::copy(toolkit::kMetricsPhaseKey, text.begin() + 1);
  text.back() = '=';
  return text;
}();
constexpr std::string_view kMetricsTail(kMetricsTailText.data(), kMetricsTailText.size());
// Dropping the leading space gives the start of an untagged line, which begins with the phase key
// itself.
constexpr std::string_view kMetricsStart = kMetricsTail.substr(1);  // "phase=", the start of an untagged line

// Where a metric of the line is kept: a count or a time of PhaseMetrics.
struct MetricSlot {
  // Exactly one of the two member pointers is set for each metric, and the other stays null.
  std::int64_t PhaseMetrics::* count = nullptr;
  double PhaseMetrics::* milliseconds = nullptr;
};

constexpr MetricSlot metric_slot(Metric metric) {
  switch (metric) {
    case Metric::Transfers: return {.count = &PhaseMetrics::transfers};
    case Metric::Destinations: return {.count = &PhaseMetrics::destinations};
    case Metric::InitialHorizonCycles: return {.count = &PhaseMetrics::initial_horizon_cycles};
    case Metric::HorizonCycles: return {.count = &PhaseMetrics::horizon_cycles};
    case Metric::EndpointLowerBoundCycles: return {.count = &PhaseMetrics::endpoint_lower_bound_cycles};
    case Metric::LowerBoundGapCycles: return {.count = &PhaseMetrics::lower_bound_gap_cycles};
    case Metric::NeighborhoodImprovements: return {.count = &PhaseMetrics::neighborhood_improvements};
    case Metric::RowWords: return {.count = &PhaseMetrics::row_words};
    case Metric::MaximumRowWords: return {.count = &PhaseMetrics::maximum_row_words};
    case Metric::ScheduleCodegenMinMs: return {.milliseconds = &PhaseMetrics::schedule_codegen_min_ms};
    case Metric::ScheduleCodegenMedianMs: return {.milliseconds = &PhaseMetrics::schedule_codegen_median_ms};
    case Metric::ScheduleCodegenP95Ms: return {.milliseconds = &PhaseMetrics::schedule_codegen_p95_ms};
    case Metric::ScheduleCodegenMaxMs: return {.milliseconds = &PhaseMetrics::schedule_codegen_max_ms};
    case Metric::ValidationMedianMs: return {.milliseconds = &PhaseMetrics::validation_median_ms};
  }
  // Reached only for a value outside the enumerators, giving a slot with both pointers null.
  return {};
}

// Every field of the line has a slot of its kind.
static_assert(std::ranges::all_of(toolkit::kMetricFields, [](const MetricField& field) {
  // The build fails when a field of kMetricFields has no case in metric_slot or has a slot of the
  // other kind. This lets read_metric rely on a set pointer for every listed field.
  const MetricSlot slot = metric_slot(field.metric);
  return field.kind == MetricKind::Count ? slot.count != nullptr && slot.milliseconds == nullptr
                                         : slot.milliseconds != nullptr && slot.count == nullptr;
}));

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
    // Each word splits at its first '=', so "k=a=b" gives key "k" and value "a=b", and an empty
    // value is allowed. A double or trailing space makes an empty word, which rejects the whole
    // text.
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    const std::size_t equals = word.find('=');
    if (word.empty() || equals == std::string_view::npos) return {};
    fields.push_back({word.substr(0, equals), word.substr(equals + 1)});
    if (space == std::string_view::npos) return fields;
    text.remove_prefix(space + 1);
  }
}

// Precondition: fields holds at least first + keys.size() entries. header_tail checks the size
// before calling.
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
  // A wrong count or key order gives nullopt, not an error, so snapshot_line can still try the
  // metrics shape.
  if (fields.size() != kKeys.size() || !keys_are(fields, 0, kKeys)) return std::nullopt;
  HeaderLine header;
  // The first four fields are counts in the order of kKeys. The fifth, repeatAware, is read
  // separately.
  std::int64_t* const counts[] = {&header.tiles, &header.phases, &header.warmup, &header.iterations};
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    auto value = count_value(fields[i]);
    if (!value) return std::unexpected(std::move(value).error());
    *counts[i] = *value;
  }
  const std::string_view repeat_aware = fields.back().value;
  // Only the exact lowercase words are accepted.
  if (repeat_aware != "true" && repeat_aware != "false") return std::unexpected("repeatAware is not true or false");
  header.repeat_aware = repeat_aware == "true";
  return header;
}

// A field of the metrics line into its slot of `metrics`.
std::expected<void, std::string> read_metric(const MetricField& field, const Field& word, PhaseMetrics& metrics) {
  const MetricSlot slot = metric_slot(field.metric);
  switch (field.kind) {
    case MetricKind::Count: {
      auto value = count_value(word);
      if (!value) return std::unexpected(std::move(value).error());
      // The static_assert guarantees that the slot of the field's kind is set.
      metrics.*slot.count = *value;
      return {};
    }
    case MetricKind::Milliseconds: {
      const auto value = parse_decimal(word.value);
      if (!value) return std::unexpected(bad_number(field.key, value.error()));
      metrics.*slot.milliseconds = *value;
      return {};
    }
  }
  return {};
}

// The third key of an oxu-explore result line: such a file is not a run of
// the bench, however alike the lines look.
constexpr std::string_view kExploreLineKey = "productionHorizonCycles";

std::expected<MetricsLine, std::string> metrics_line(std::string_view text) {
  const std::vector<Field> fields = split_fields(text);
  // This runs before the shape test, so such a line gets its hint instead of "malformed metrics
  // line". The size test guards index 2.
  if (fields.size() > 2 && fields.front().key == toolkit::kMetricsPhaseKey && fields[2].key == kExploreLineKey) {
    return std::unexpected(
        "an oxu-explore line (to compare explored horizons, replay the orders with oxu-explore --replay FILE "
        "--bench-lines)");
  }
  if (fields.size() != toolkit::kMetricsWordCount || fields.front().key != toolkit::kMetricsPhaseKey ||
      fields.back().key != toolkit::kMetricsClosingKey) {
    return std::unexpected("malformed metrics line");
  }
  MetricsLine line;
  const auto phase = parse_phase_id(fields.front().value);
  if (!phase) return std::unexpected(bad_number(toolkit::kMetricsPhaseKey, phase.error()));
  line.phase = *phase;
  // Field 0 is the phase, so metrics start at index 1 and must follow the exact order of
  // kMetricFields. A reordered line is malformed.
  std::size_t next = 1;
  for (const MetricField& field : toolkit::kMetricFields) {
    if (fields[next].key != field.key) return std::unexpected("malformed metrics line");
    auto read = read_metric(field, fields[next++], line.metrics);
    if (!read) return std::unexpected(std::move(read).error());
  }
  // The closing field must carry its fixed value, not only its key.
  if (fields.back().value != toolkit::kMetricsClosingValue) {
    return std::unexpected(fmt::format("{} is not {}", toolkit::kMetricsClosingKey, toolkit::kMetricsClosingValue));
  }
  return line;
}

// Whether `at` is found and lies after `other`.
bool later(std::size_t at, std::size_t other) {
  // later(5, npos) and later(9, 4) are true; later(npos, 4) and later(4, 9) are false.
  return at != std::string_view::npos && (other == std::string_view::npos || at > other);
}

std::expected<RunLine, std::string> outcome_line(std::string_view rest, std::size_t outcome_at) {
  // The path is everything before the separator, and outcome_at + 1 skips the separator's leading
  // space.
  if (!valid_path(rest.substr(0, outcome_at))) return std::unexpected("malformed outcome line");
  auto outcome = parse_outcome_fields(rest.substr(outcome_at + 1));
  if (!outcome) return std::unexpected(std::move(outcome).error());
  return OutcomeLine{.snapshot = std::string(rest.substr(0, outcome_at)), .outcome = std::move(*outcome)};
}

// "snapshot=<path> ..." is an outcome line when its last " outcome=" comes
// after any " tiles=" and " phase="; else a header when its tail after the
// last " tiles=" has the header's shape; else a tagged metrics line.
std::expected<RunLine, std::string> snapshot_line(std::string_view rest) {
  // rfind finds the line's own separators even when the path contains them. In "x tiles=y tiles=16
  // phases=...", the last " tiles=" begins the header fields.
  const std::size_t header_at = rest.rfind(kHeaderTail);
  const std::size_t outcome_at = rest.rfind(kOutcomeTail);
  if (later(outcome_at, header_at) && later(outcome_at, rest.rfind(kMetricsTail))) {
    return outcome_line(rest, outcome_at);
  }
  if (header_at != std::string_view::npos) {
    // header_at + 1 skips the space, so the tail starts at "tiles=". A tail without the header's
    // shape falls through to the metrics test.
    if (auto header = header_tail(rest.substr(header_at + 1))) {
      // A tail with the header's shape but a bad value stops here with that error and is never
      // tried as metrics.
      if (!*header) return std::unexpected(std::move(*header).error());
      if (!valid_path(rest.substr(0, header_at))) return std::unexpected("malformed header line");
      (*header)->snapshot = std::string(rest.substr(0, header_at));
      return std::move(**header);
    }
  }
  const std::size_t metrics_at = rest.rfind(kMetricsTail);
  // A line with no " phase=", or with a " tiles=" after the last one, fits neither shape and is
  // reported as a bad header.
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
  // Skipped lines are tested first, so dump lines that start with "phase=" but name a logicalTile
  // never reach metrics_line.
  if (line.empty() || line.starts_with("totalMs=") || is_dump_line(line)) return SkippedLine{};
  if (line.starts_with(kSnapshotKey)) return snapshot_line(line.substr(kSnapshotKey.size()));
  if (line.starts_with(kMetricsStart)) {
    auto metrics = metrics_line(line);
    if (!metrics) return std::unexpected(std::move(metrics).error());
    return std::move(*metrics);
  }
  // Any other start is an error rather than a skipped line.
  return std::unexpected("unexpected line");
}

}  // namespace oxu::compare
