#pragma once
// The warnings a report opens with, one sentence each, whether or not a
// gate is set: what makes the comparison less than it looks.
//
//   - no phase is in both files;
//   - phases of the baseline are missing from the current run (and how many
//     of them belong to snapshots that failed or did not finish there);
//   - the runs cover different snapshots;
//   - snapshots whose content differs between the runs;
//   - time ratios that come from a single timed run.

#include <functional>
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

// Content changes named one by one up to this many; beyond, counted.
inline constexpr std::size_t kNamedContentChanges = 3;

// The sentences, lower-case, without a prefix or a final full stop.
[[nodiscard]] std::vector<std::string> report_warnings(const Comparison& comparison, const WarningStyle& style);

}  // namespace oxu::compare
