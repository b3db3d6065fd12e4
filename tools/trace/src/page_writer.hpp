#pragma once
// The self-contained HTML page of a document: the page template (its markup,
// style and script, built into the executable) with the document's data as
// one inline JSON blob. The page fetches nothing.

#include <string>
#include <string_view>

#include "trace_document.hpp"

namespace oxu::trace {

// `page_template` with its one data marker replaced by the document's data.
[[nodiscard]] std::string timeline_page(const TraceDocument& document, std::string_view page_template);

// The template built into the executable.
[[nodiscard]] std::string_view built_in_page_template();

// The marker in the template that the data replaces.
inline constexpr std::string_view kDataMarker = "/*@OXU_TIMELINE_DATA@*/";

}  // namespace oxu::trace
