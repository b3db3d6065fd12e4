#pragma once
// The Trace Event JSON of a document, as Perfetto's UI and chrome://tracing
// open it. One cycle is one microsecond of trace time.
//
// Each phase is a process; each tile with activities has one track, or a
// sender and a receiver track where the two overlap, so that the complete
// events of one track never overlap. Every activity is a complete event
// named by its transfer, in the category of its kind ("send", "receive",
// "partner-busy"), and also in "critical" when it belongs to the critical
// chain. Flow arrows lead from each send to the transfer's receives. Process-wide
// instants mark the horizon and the lower bound and carry the critical chain
// and the tiles without activity; a per-track instant at the horizon carries
// each tile's summary.

#include <string>

#include "trace_document.hpp"

namespace oxu::trace {

[[nodiscard]] std::string trace_event_json(const TraceDocument& document);

}  // namespace oxu::trace
