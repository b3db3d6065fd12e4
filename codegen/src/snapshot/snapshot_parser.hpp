#pragma once
// Reads the snapshot records from JSON through any chunk source: the
// reader's entry point below the public API, which tests also use to feed
// input in chunks of their choosing.

#include <expected>

#include "json_cursor.hpp"
#include "oxu/codegen/snapshot.hpp"
#include "oxu/codegen/snapshot_reader.hpp"

namespace oxu::codegen::json {

// Reads one snapshot from `source`, and only white space after it.
[[nodiscard]] std::expected<ExchangeScheduleSnapshot, SnapshotReadError> parse_snapshot(ChunkSource source);

}  // namespace oxu::codegen::json
