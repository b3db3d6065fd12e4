/*
 * Wraps a file descriptor or an in-memory text in a chunk source and reads one snapshot through
 * json::parse_snapshot; errors print with their line and column when they have one.
 */
#include "oxu/codegen/snapshot_reader.hpp"

#include <fmt/format.h>

#include "json_cursor.hpp"
#include "json_sources.hpp"
#include "snapshot_parser.hpp"

namespace oxu::codegen {

std::string SnapshotReadError::display() const {
  // Errors from the source itself carry no position.
  if (!has_position) {
    return message;
  }
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::expected<ExchangeScheduleSnapshot, SnapshotReadError> read_snapshot_fd(int fd) {
  json::FdSource source(fd);
  return json::parse_snapshot(json::ChunkSource(source));
}

std::expected<ExchangeScheduleSnapshot, SnapshotReadError> read_snapshot_text(std::string_view text) {
  json::TextSource source(text);
  return json::parse_snapshot(json::ChunkSource(source));
}

}  // namespace oxu::codegen
