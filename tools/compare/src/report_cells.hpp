#pragma once
// The values of a comparison as every report format writes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comparison.hpp"

namespace oxu::compare {

// "true", "false", "mixed", or "n/a" for a file without headers.
[[nodiscard]] std::string_view repeat_aware_name(RepeatAware repeat_aware);

// "+180", "-3", "0".
[[nodiscard]] std::string signed_cycles(std::int64_t cycles);

// One decimal with its sign ("+2.8%", "-0.0%" for a tiny decrease), "0.0%"
// for no change, "n/a" when there is no percentage.
[[nodiscard]] std::string percent_text(std::optional<double> percent);

// Two decimals, or "n/a".
[[nodiscard]] std::string time_ratio_text(std::optional<double> ratio);

// "6420 → 6600".
[[nodiscard]] std::string before_after(std::int64_t before, std::int64_t after);

// "1.0123 over 4 phases", or "n/a (no phase qualifies)".
[[nodiscard]] std::string mean_text(const RatioMean& mean);

// The same for the time ratio, with its 95 % interval when it has one.
[[nodiscard]] std::string time_mean_text(const RatioMean& mean, const std::optional<RatioInterval>& interval);

// "snapshot phase N" as the lists of unmatched phases show it.
[[nodiscard]] std::string phase_name(const PhaseKey& key);

// "3", "1..5" for a file that mixes values, "n/a" for one without headers.
[[nodiscard]] std::string count_range_text(const std::optional<CountRange>& range);

// "ok", "failed" or "unfinished", as outcome lines write it.
[[nodiscard]] std::string_view outcome_name(Outcome outcome);

// How a failed job ended: "signal N" when a signal ended it, else "exit N";
// "did not finish" for an unfinished one.
[[nodiscard]] std::string ending_text(const SnapshotOutcome& outcome);

// "5120 → 5200 bytes", an unknown size as "n/a".
[[nodiscard]] std::string bytes_change(const ContentChange& change);

// The lines of an error text (split at line feeds), none for an empty one.
[[nodiscard]] std::vector<std::string_view> text_lines(std::string_view text);

// Columns a text takes on a terminal: its UTF-8 code points.
[[nodiscard]] std::size_t display_width(std::string_view text);

}  // namespace oxu::compare
