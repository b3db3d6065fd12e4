#pragma once
// The comparison written out: a text table for a terminal, a Markdown table
// for a pull-request comment, or one JSON object for other programs. Each
// holds the heading (both files and their repeat-aware flags), the matched
// phases worst first, the phases only one side has, and the summary.
// The same comparison always gives the same bytes.

#include <string>

#include "comparison.hpp"

namespace oxu::compare {

[[nodiscard]] std::string text_report(const Comparison& comparison);

// At most kMarkdownRows phases and kMarkdownRows entries per list of
// unmatched phases, worst first, so that the comment stays within what a
// review comment can hold; a line says how many were left out.
inline constexpr std::size_t kMarkdownRows = 100;
[[nodiscard]] std::string markdown_report(const Comparison& comparison);

[[nodiscard]] std::string json_report(const Comparison& comparison);

}  // namespace oxu::compare
