#pragma once
// The warnings a report opens with, one sentence each, whether or not a
// gate is set: what makes the comparison less than it looks.
//
//   - no phase is in both files;
//   - snapshots the runs scheduled with other settings (repeat-aware hazards
//     in one, the first iteration only in the other), whose horizons may
//     differ for that alone;
//   - snapshots that replayed in the baseline fail in the current run;
//   - phases of the baseline are missing from the current run (and how many
//     of them belong to snapshots that failed or did not finish there);
//   - the runs cover different snapshots;
//   - snapshots whose content differs between the runs;
//   - time ratios that come from a single timed run.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comparison.hpp"

namespace oxu::compare {

// How a format writes the parts of a sentence it must escape.
struct WarningStyle {
  std::function<std::string(std::string_view)> snapshot;  // a snapshot key
  std::string_view star = "*";                            // the mark of single-sample time ratios
};

// Snapshots named one by one (content changes, settings changes) up to
// this many; beyond, counted.
inline constexpr std::size_t kNamedSnapshots = 3;

// The sentence on snapshots that the runs scheduled with other settings;
// nullopt when there is none.
[[nodiscard]] std::optional<std::string> settings_mismatch(const Comparison& comparison);

// The sentences, lower-case, without a prefix or a final full stop.
[[nodiscard]] std::vector<std::string> report_warnings(const Comparison& comparison, const WarningStyle& style);

}  // namespace oxu::compare
