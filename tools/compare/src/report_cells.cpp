/*
 * Turns comparison values into the short strings that every report format writes, and splits and
 * measures text for the tables. Each function is independent and keeps no state.
 */
#include "report_cells.hpp"

#include <fmt/format.h>

namespace oxu::compare {

std::string_view repeat_aware_name(RepeatAware repeat_aware) {
  switch (repeat_aware) {
    case RepeatAware::True:
      return "true";
    case RepeatAware::False:
      return "false";
    case RepeatAware::Mixed:
      return "mixed";
    case RepeatAware::Unknown:
      // Unknown and any value outside the listed enumerators both reach the final "n/a".
      break;
  }
  return "n/a";
}

// Zero is a special case because "{:+}" would print "+0". 180 gives "+180" and -3 gives "-3".
std::string signed_cycles(std::int64_t cycles) { return cycles == 0 ? std::string("0") : fmt::format("{:+}", cycles); }

std::string percent_text(std::optional<double> percent) {
  if (!percent) return "n/a";
  // Only an exact zero loses its sign. -0.01 still formats as "-0.0%", so a tiny decrease stays
  // visible.
  if (*percent == 0) return "0.0%";
  return fmt::format("{:+.1f}%", *percent);
}

std::string time_ratio_text(std::optional<double> ratio) {
  return ratio ? fmt::format("{:.2f}", *ratio) : std::string("n/a");
}

std::string before_after(std::int64_t before, std::int64_t after) { return fmt::format("{} → {}", before, after); }

std::string mean_text(const RatioMean& mean) {
  if (!mean.mean) return "n/a (no phase qualifies)";
  return fmt::format("{:.4f} over {} phase{}", *mean.mean, mean.phases, mean.phases == 1 ? "" : "s");
}

std::string time_mean_text(const RatioMean& mean, const std::optional<RatioInterval>& interval) {
  // Without a mean or without an interval the text is plain mean_text, so an "n/a" never carries
  // an interval.
  if (!mean.mean || !interval) return mean_text(mean);
  return fmt::format("{} (95 % interval {:.4f}–{:.4f})", mean_text(mean), interval->low, interval->high);
}

std::string phase_name(const PhaseKey& key) { return fmt::format("{} phase {}", key.snapshot, key.phase); }

std::string count_range_text(const std::optional<CountRange>& range) {
  if (!range) return "n/a";
  if (range->min == range->max) return fmt::format("{}", range->min);
  return fmt::format("{}..{}", range->min, range->max);
}

std::string_view outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return "ok";
    case Outcome::Failed:
      return "failed";
    case Outcome::CouldNotRun:
      return "could-not-run";
    case Outcome::Unfinished:
      break;
  }
  return "unfinished";
}

std::string ending_text(const SnapshotOutcome& outcome) {
  // Could-not-run wins over any exit fields. After that, a missing exit status or signal means
  // unfinished, and a nonzero signal wins over the exit status: exit 0 with signal 9 gives "signal
  // 9".
  if (outcome.outcome == Outcome::CouldNotRun) return "could not run";
  if (!outcome.exit_status || !outcome.signal) return "did not finish";
  if (*outcome.signal != 0) return fmt::format("signal {}", *outcome.signal);
  return fmt::format("exit {}", *outcome.exit_status);
}

std::string bytes_change(const ContentChange& change) {
  const auto size = [](const std::optional<std::int64_t>& bytes) {
    return bytes ? fmt::format("{}", *bytes) : std::string("n/a");
  };
  return fmt::format("{} → {} bytes", size(change.bytes_before), size(change.bytes_after));
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    lines.push_back(text.substr(0, newline));
    // Skipping past the line feed drops a final one without adding an empty line. "a\n" gives
    // ["a"], and "a\n\nb" gives ["a", "", "b"].
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  return lines;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so each code point counts
    // once. "é" is two bytes and one column; "→" is three bytes and one column.
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++width;
  }
  return width;
}

}  // namespace oxu::compare
