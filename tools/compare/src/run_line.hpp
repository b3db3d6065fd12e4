#pragma once
// One line of oxu-tests output, recognised on its own.
//
//   header:   snapshot=<path> tiles=<n> phases=<n> warmup=<n> iterations=<n> repeatAware=<true|false>
//   metrics:  [snapshot=<path> ]phase=<id> transfers=<n> ... invariants=PASS
//   outcome:  snapshot=<key> outcome=<ok|failed|unfinished> run=... error="..."   (outcome_line.hpp)
//
// A merged corpus file tags each metrics line with its snapshot and adds an
// outcome line per snapshot. Paths may hold spaces, so a path ends where the
// fixed tail of its line begins: the last " tiles=" of a header, the last
// " phase=" of a tagged metrics line, the last " outcome=" of an outcome
// line; of the three, the one found last in the line decides its kind.
// Run totals, empty lines and --dump-tile output (activity lines, program
// blocks, listing lines) carry no metrics and are skipped.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "outcome_line.hpp"
#include "run_model.hpp"

namespace oxu::compare {

struct HeaderLine {
  std::string snapshot{};
  std::int64_t tiles = 0;
  std::int64_t phases = 0;
  std::int64_t warmup = 0;
  std::int64_t iterations = 0;
  bool repeat_aware = true;
};

struct MetricsLine {
  std::optional<std::string> snapshot{};  // the tag of a merged file
  std::uint32_t phase = 0;
  PhaseMetrics metrics{};
};

struct SkippedLine {};

using RunLine = std::variant<SkippedLine, HeaderLine, MetricsLine, OutcomeLine>;

// The line's kind and values, or a short description of what is wrong
// with it.
[[nodiscard]] std::expected<RunLine, std::string> parse_run_line(std::string_view line);

}  // namespace oxu::compare
