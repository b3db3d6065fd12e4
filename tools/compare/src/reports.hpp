#pragma once
// The comparison written out: a text table for a terminal, a Markdown table
// for a pull-request comment, or one JSON object for other programs. Each
// holds the heading (both files, their repeat-aware flags and their warmup
// and iteration counts), the warnings (report_warnings.hpp), the matched
// phases worst first (time ratios from a single timed run marked), the
// phases only one side has, the summary, then each side's failed snapshots
// with their error text, the snapshots only one side covers and the
// snapshots whose content differs. The same comparison always gives the
// same bytes.

#include <string>

#include "comparison.hpp"

namespace oxu::compare {

[[nodiscard]] std::string text_report(const Comparison& comparison);

// At most kMarkdownRows phases and kMarkdownRows entries per list (of
// unmatched phases, failures, snapshots), so that the comment stays within
// what a review comment can hold; a line says how many were left out.
inline constexpr std::size_t kMarkdownRows = 100;
// And at most kMarkdownErrorLines lines of each failure's error text.
inline constexpr std::size_t kMarkdownErrorLines = 8;
[[nodiscard]] std::string markdown_report(const Comparison& comparison);

[[nodiscard]] std::string json_report(const Comparison& comparison);

}  // namespace oxu::compare
