/*
 * Reads and writes order files, where each line is one JSON object holding a phase's transfer
 * order. Each object also records the snapshot, tile count, repeat setting, horizon and validation
 * mode. parse_order_file splits text on newlines, skips blank lines, converts each line with
 * record_of, and stops at the first bad line, giving its 1-based number. read_order_file loads a
 * file and puts the path in errors, and check_order_fits compares a record with the run replaying
 * it.
 */
#include "oxu/toolkit/order_file.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "oxu/toolkit/json_text.hpp"



namespace oxu::toolkit {
namespace {

using nlohmann::json;

// The unsigned value of `key`, when it is an integer no greater than `limit`.
std::expected<std::uint64_t, std::string> unsigned_field(const json& object, std::string_view key,
                                                         std::uint64_t limit) {
  // A missing key and a wrong value give different messages. is_number_unsigned is false for
  // negatives and for floats such as 1.5, so those fail like values above the limit.
  const auto found = object.find(std::string(key));
  if (found == object.end()) return std::unexpected(fmt::format("no \"{}\"", key));
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > limit) {
    return std::unexpected(fmt::format("\"{}\" is not an integer from 0 to {}", key, limit));
  }
  return found->get<std::uint64_t>();
}

std::expected<OrderRecord, std::string> record_of(const json& object) {
  // Fields are checked in a fixed order and the first failure is returned, so a line lacking
  // several fields reports only the earliest.
  if (!object.is_object()) return std::unexpected(std::string("not a JSON object"));
  OrderRecord record;
  const auto snapshot = object.find("snapshot");
  if (snapshot == object.end() || !snapshot->is_string()) {
    return std::unexpected(std::string("\"snapshot\" is not a string"));
  }
  record.snapshot = snapshot->get<std::string>();
  constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
  const auto phase = unsigned_field(object, "phase", kU32);
  if (!phase) return std::unexpected(phase.error());
  record.phase = static_cast<std::uint32_t>(*phase);
  const auto tiles = unsigned_field(object, "tileCount", std::numeric_limits<std::uint16_t>::max());
  if (!tiles) return std::unexpected(tiles.error());
  // tileCount is stored in 32 bits but bounded by the uint16 range, so 65536 is refused.
  record.tile_count = static_cast<std::uint32_t>(*tiles);
  const auto repeat_aware = object.find("repeatAware");
  if (repeat_aware == object.end() || !repeat_aware->is_boolean()) {
    return std::unexpected(std::string("\"repeatAware\" is not true or false"));
  }
  record.repeat_aware = repeat_aware->get<bool>();
  const auto horizon = unsigned_field(object, "horizonCycles", kU32);
  if (!horizon) return std::unexpected(horizon.error());
  record.horizon_cycles = static_cast<std::uint32_t>(*horizon);
  // An absent value or "deferred" keeps the record's default. Any other value is refused,
  // including "Deferred" or a non-string.
  if (const auto validation = object.find("alignmentValidation"); validation != object.end()) {
    if (*validation == "incremental") {
      record.validation = codegen::AlignmentValidation::Incremental;
    } else if (*validation != "deferred") {
      return std::unexpected(std::string("\"alignmentValidation\" is not \"deferred\" or \"incremental\""));
    }
  }
  const auto order = object.find("order");
  if (order == object.end() || !order->is_array()) return std::unexpected(std::string("\"order\" is not an array"));
  record.order.reserve(order->size());
  for (const json& index : *order) {
    // Indices are bounded only by the uint32 range; check_order_fits compares only their count
    // with the phase.
    if (!index.is_number_unsigned() || index.get<std::uint64_t>() > kU32) {
      return std::unexpected(std::string("\"order\" holds something other than transfer indices"));
    }
    record.order.push_back(static_cast<std::size_t>(index.get<std::uint64_t>()));
  }
  return record;
}

}  // namespace

std::string order_line(const OrderRecord& record) {
  // The snapshot is escaped so that quotes in a path still give a line that record_of reads back.
  std::string line = "{\"snapshot\": ";
  append_json_string(line, record.snapshot);
  // The validation mode is always written, even when it is deferred.
  fmt::format_to(std::back_inserter(line),
                 ", \"phase\": {}, \"tileCount\": {}, \"repeatAware\": {}, \"horizonCycles\": {}, "
                 "\"alignmentValidation\": \"{}\", \"order\": [",
                 record.phase, record.tile_count, record.repeat_aware, record.horizon_cycles,
                 record.validation == codegen::AlignmentValidation::Incremental ? "incremental" : "deferred");
  for (std::size_t i = 0; i < record.order.size(); ++i) {
    fmt::format_to(std::back_inserter(line), "{}{}", i == 0 ? "" : ", ", record.order[i]);
  }
  line += "]}\n";
  return line;
}

std::expected<std::vector<OrderRecord>, OrderFileError> parse_order_file(std::string_view text) {
  std::vector<OrderRecord> records;
  // The counter includes blank lines, so reported line numbers match the file.
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline is still read; after it, the text is empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    // With exceptions off, malformed JSON gives a discarded value instead of throwing.
    const json object = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded()) return std::unexpected(OrderFileError{number, "not valid JSON"});
    auto record = record_of(object);
    if (!record) return std::unexpected(OrderFileError{number, std::move(record.error())});
    records.push_back(std::move(*record));
  }
  return records;
}

std::expected<std::vector<OrderRecord>, ToolError> read_order_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(ToolError{fmt::format("open {}", path), {os_error_text(errno)}});
  std::string text;
  // The file is read in 64 KiB chunks until fread returns 0. ferror then tells a read error apart
  // from end of file.
  std::array<char, 1 << 16> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) != 0) text.append(buffer.data(), got);
  const bool failed = std::ferror(file) != 0;
  // errno is saved before fclose can change it. EIO is reported when the failed read left errno at
  // 0.
  const int error_number = errno;
  std::fclose(file);
  if (failed) {
    return std::unexpected(ToolError{fmt::format("read {}", path), {os_error_text(error_number != 0 ? error_number : EIO)}});
  }
  auto records = parse_order_file(text);
  if (!records) {
    return std::unexpected(message_error(fmt::format("{} line {}: {}", path, records.error().line, records.error().what)));
  }
  return std::move(*records);
}

std::expected<void, std::string> check_order_fits(const OrderRecord& record, std::uint32_t tile_count,
                                                  bool repeat_aware, std::size_t transfers) {
  if (record.tile_count != tile_count) {
    return std::unexpected(fmt::format("written for {} tiles, the snapshot has {}", record.tile_count, tile_count));
  }
  if (record.repeat_aware != repeat_aware) {
    return std::unexpected(std::string(record.repeat_aware
                                           ? "written with every Repeat iteration, replayed with --first-iteration-only"
                                           : "written with --first-iteration-only, replayed without it"));
  }
  if (record.order.size() != transfers) {
    return std::unexpected(fmt::format("the order has {} transfers, the phase {}", record.order.size(), transfers));
  }
  return {};
}

}  // namespace oxu::toolkit
