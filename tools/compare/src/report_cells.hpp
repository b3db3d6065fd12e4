#pragma once
// The values of a comparison as every report format writes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comparison.hpp"

namespace oxu::compare {

// "true", "false" or "mixed".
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

// "snapshot phase N" as the lists of unmatched phases show it.
[[nodiscard]] std::string phase_name(const PhaseKey& key);

// Columns a text takes on a terminal: its UTF-8 code points.
[[nodiscard]] std::size_t display_width(std::string_view text);

}  // namespace oxu::compare
