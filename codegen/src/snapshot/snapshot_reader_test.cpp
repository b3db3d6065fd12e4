/*
 * Checks the snapshot reader end to end. Every document is read from memory, from an unlinked
 * temporary file and through a chunked source of several sizes, and read_every_way requires all of
 * them to give the same value or the same message. Small builders spell expected records in field
 * order. Tables of accepted and rejected documents pin values and exact messages with line and
 * column. Further tests push long strings and keys, deep nesting in skipped values, buffer
 * boundaries, OS read failures, interrupted reads and NUL bytes through the same path.
 */
#include "oxu/codegen/snapshot_reader.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "oxu/codegen/snapshot.hpp"
#include "snapshot_parser.hpp"

namespace oxu::codegen {
namespace {

using Result = std::expected<ExchangeScheduleSnapshot, SnapshotReadError>;
using W = ExchangeItemWidth;

// These builders take each record's fields in declaration order, the order the JSON array form
// uses, so an expected value reads like the array that produces it; vectors are moved into the
// result.
ExchangeScheduleDestination destination(std::uint16_t tile, std::uint32_t address) { return {tile, address}; }

ExchangeScheduleTransfer transfer(std::uint16_t source, std::vector<std::uint32_t> addresses,
                                  std::vector<ExchangeScheduleDestination> destinations, std::uint32_t words,
                                  ExchangeItemWidth width) {
  return {source, std::move(addresses), std::move(destinations), words, width};
}

ExchangeScheduleProblem problem(std::uint32_t phase, std::vector<ExchangeScheduleTransfer> transfers) {
  return {phase, std::move(transfers)};
}

// The tile count is 16 bits wide, like a destination's tile, which is why values above 65535 for
// these fields show up below as u16 range errors.
ExchangeScheduleSnapshot snapshot(std::uint32_t version, std::uint16_t tiles,
                                  std::vector<ExchangeScheduleProblem> phases) {
  return {version, tiles, std::move(phases)};
}

// Hands out the text in chunks of at most `chunk` bytes, each in a buffer of
// its own that is freed when the next one is handed out (so a pointer kept
// across a refill is caught by the address sanitizer); after the text it
// fails with `fail_errno` if that is not 0.
class ChunkedSource {
 public:
  // A fail_errno of 0 ends the text cleanly; a nonzero value is reported through os_error only
  // once every byte has been handed out, as a read failure after a partial document.
  ChunkedSource(std::string_view text, std::size_t chunk, int fail_errno = 0)
      : text_(text), chunk_(chunk), fail_errno_(fail_errno) {}

  // Hands out the next chunk through begin and end, which are left untouched when it returns
  // false; after the text every call returns false again and reports fail_errno.
  bool next(const unsigned char*& begin, const unsigned char*& end) {
    // Freed before the end-of-text check too, so the last chunk is gone by the time the reader
    // learns there is no more input.
    buffer_.reset();
    if (offset_ == text_.size()) {
      os_error_ = fail_errno_;
      return false;
    }
    // For a 10-byte text and chunk 3 the sizes are 3, 3, 3 and 1, then false; a chunk of 1 puts a
    // boundary between every two bytes of the document.
    const std::size_t size = std::min(chunk_, text_.size() - offset_);
    buffer_ = std::make_unique<unsigned char[]>(size);
    std::memcpy(buffer_.get(), text_.data() + offset_, size);
    offset_ += size;
    begin = buffer_.get();
    end = begin + size;
    return true;
  }
  // Stays 0 until next has run past the end of the text.
  [[nodiscard]] int os_error() const { return os_error_; }

 private:
  std::string_view text_;
  std::size_t chunk_;
  int fail_errno_;
  int os_error_ = 0;
  // Bytes of text already handed out; it equals text_.size() once the end is reached.
  std::size_t offset_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
};

// Feeds text through json::parse_snapshot directly, the one way here to choose chunk sizes and a
// read error after the text; the public functions pick their own sources.
Result read_chunked(std::string_view text, std::size_t chunk, int fail_errno = 0) {
  ChunkedSource source(text, chunk, fail_errno);
  return json::parse_snapshot(json::ChunkSource(source));
}

// A temporary file holding `text`, open for reading at its start.
class TempFile {
 public:
  // The file is unlinked as soon as it is created, so it lives only as long as the descriptor;
  // write may take fewer bytes than asked, hence the loop, and the descriptor is rewound so the
  // reader starts at byte 0.
  explicit TempFile(std::string_view text) {
    std::string path = ::testing::TempDir() + "snapshot_reader_XXXXXX";
    fd_ = ::mkstemp(path.data());
    // A failed mkstemp is recorded as a test failure; fd_ then stays negative, and the later
    // writes, reads and close all get that descriptor.
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    ::unlink(path.c_str());
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
      EXPECT_GT(n, 0) << std::strerror(errno);
      // Stops on an error or a zero-byte write; without it a negative n would be cast and added to
      // written as a huge size.
      if (n <= 0) {
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    ::lseek(fd_, 0, SEEK_SET);
  }
  // Not copyable: two copies would each close the same descriptor.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closing the only descriptor also releases the unlinked file.
  ~TempFile() { ::close(fd_); }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Turns a result into one comparable string, "ok" or the full message, so a mismatch prints as
// readable text before the field-by-field comparison.
std::string display(const Result& result) { return result ? std::string("ok") : result.error().display(); }

// Reads `text` from memory, from a file and in chunks of several sizes; all
// must agree. Returns the result of read_snapshot_text.
Result read_every_way(std::string_view text, std::initializer_list<std::size_t> chunks = {1, 2, 3, 5, 7, 64, 8192}) {
  // The in-memory read is the reference every other way is compared with, and the value handed
  // back to the caller.
  Result from_text = read_snapshot_text(text);
  {
    // Scoped so the file is closed and gone before the chunked reads run.
    const TempFile file(text);
    const Result from_fd = read_snapshot_fd(file.fd());
    // Messages are compared first so a failure shows them side by side; the second check also
    // compares the values and every field of an error.
    EXPECT_EQ(display(from_fd), display(from_text)) << "read_snapshot_fd differs";
    EXPECT_EQ(from_fd, from_text) << "read_snapshot_fd differs";
  }
  // Chunk sizes 1, 2, 3, 5 and 7 put a boundary inside almost every token, key, escape and UTF-8
  // sequence of a short document; 64 and 8192 cover chunks holding several tokens at once.
  for (const std::size_t chunk : chunks) {
    const Result chunked = read_chunked(text, chunk);
    EXPECT_EQ(display(chunked), display(from_text)) << "chunks of " << chunk << " bytes differ";
    EXPECT_EQ(chunked, from_text) << "chunks of " << chunk << " bytes differ";
  }
  return from_text;
}

// The transfer most accepted cases expect: source tile 3, source address 256, one destination at
// tile 4 and address 512, and 8 words of width Word32.
const ExchangeScheduleTransfer kReferenceTransfer = transfer(3, {256}, {destination(4, 512)}, 8, W::Word32);

// Each case must be read the same way by every source and give exactly the expected snapshot.
TEST(SnapshotReaderTest, AcceptedDocuments) {
  struct Case {
    const char* name;
    std::string text;
    ExchangeScheduleSnapshot expected;
  };
  // Sits under unknown keys, so it is only scanned: a negative fraction with an exponent, -0, an
  // exponent too large for a double, an integer too large for 64 bits, all three literals, every
  // simple escape and a surrogate pair, raw multi-byte UTF-8, nested empty containers and an empty
  // string. Several of these are errors in a record field; here the case passes only if skipping
  // accepts each of them.
  const std::string skipped_value =
      R"({"a": [1, -2.5e-3, 0, -0, 1E400, 123456789012345678901234567890, true, false, null,)"
      R"( "s\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t", "é€😀", {"b": [[], {}]}], "c": {}, "d": ""})";
  // Cases mix the object and array forms at every level, since each record picks its form on its
  // own. "repeated unknown key" shows that only field names are checked for duplicates. "unknown
  // keys near field names" shows a key matches only when equal byte for byte after unescaping:
  // prefixes, extensions, another letter case, a trailing space, the empty key and long keys are
  // all unknown. "boundary values" uses 4294967295 and 65535, the largest u32 and u16.
  const Case cases[] = {
      {"minimal object", R"({"schema_version": 3, "tile_count": 8, "phases": []})", snapshot(3, 8, {})},
      {"minimal array", "[3,8,[]]", snapshot(3, 8, {})},
      {"keys in any order", R"({"phases": [], "tile_count": 8, "schema_version": 3})", snapshot(3, 8, {})},
      {"empty transfers", R"({"schema_version":3,"tile_count":1,"phases":[{"phase":7,"transfers":[]}]})",
       snapshot(3, 1, {problem(7, {})})},
      {"transfer object form",
       R"({"schema_version": 3, "tile_count": 8, "phases": [{"phase": 1, "transfers": [)"
       R"({"source": 3, "source_addresses": [256], "destinations": [{"tile": 4, "address": 512}], "words": 8,)"
       R"( "width": "Word32"}]}]})",
       snapshot(3, 8, {problem(1, {kReferenceTransfer})})},
      {"transfer array form",
       R"({"schema_version": 3, "tile_count": 8, "phases": [{"phase": 1, "transfers": [)"
       R"([3, [256], [{"tile": 4, "address": 512}], 8, "Word32"]]}]})",
       snapshot(3, 8, {problem(1, {kReferenceTransfer})})},
      {"every record as an array", R"([3, 8, [[1, [[3, [256], [[4, 512]], 8, "Word32"]]]]])",
       snapshot(3, 8, {problem(1, {kReferenceTransfer})})},
      {"width forms",
       R"([3, 8, [[1, [[3, [256], [[4, 512]], 8, {"Word32": null}], [5, [8], [[6, 16], [7, 24]], 2, "Paired64"],)"
       R"( [5, [8], [[6, 16]], 2, { "Paired64" : null }]]]]])",
       snapshot(3, 8,
                {problem(1, {kReferenceTransfer,
                             transfer(5, {8}, {destination(6, 16), destination(7, 24)}, 2, W::Paired64),
                             transfer(5, {8}, {destination(6, 16)}, 2, W::Paired64)})})},
      {"escaped keys and variant names",
       R"({"schema\u005fversion": 3, "tile_count": 8, "ph\u0061ses": [{"phase": 1, "transfers": [)"
       R"({"source": 3, "source_addresses": [256], "destinations": [{"tile": 4, "\u0061ddress": 512}], "words": 8,)"
       R"( "width": "Word\u0033\u0032"}]}]})",
       snapshot(3, 8, {problem(1, {kReferenceTransfer})})},
      {"extra keys everywhere",
       R"({"comment": "written by hand", "schema_version": 3, "tile_count": 8, "x": )" + skipped_value +
           R"(, "phases": [{"phase": 1, "note": )" + skipped_value +
           R"(, "transfers": [{"source": 3, "extra": [[[]]], "source_addresses": [256], "destinations": [)"
           R"({"tile": 4, "z": null, "address": 512, "zz": {"tile": "no"}}], "words": 8, "width": "Word32",)"
           R"( "widths": 1}], "transfers_": -1}]})",
       snapshot(3, 8, {problem(1, {kReferenceTransfer})})},
      {"repeated unknown key", R"({"x": 1, "schema_version": 3, "x": [2], "tile_count": 8, "x": {}, "phases": []})",
       snapshot(3, 8, {})},
      {"unknown keys near field names",
       R"({"phase": 1, "tile_coun": 2, "tile_countt": 3, "Phases": 4, "schema_version ": 5, "": 6,)"
       R"( "this key is longer than every field name of every record": 7,)"
       R"( "this escaped key is long as well \u0041\u00e9\ud83d\ude00 ....................": 8,)"
       R"( "schema_version": 3, "tile_count": 8, "phases": []})",
       snapshot(3, 8, {})},
      {"white space",
       " \n\t{ \r\n \"schema_version\" \t : \n 3 ,\"tile_count\":8,\"phases\" : [ [ 1 , [ ] ] ] } \n\t\r ",
       snapshot(3, 8, {problem(1, {})})},
      {"boundary values",
       R"([4294967295, 65535, [[0, [[0, [0, 4294967295], [[65535, 0], [0, 4294967295]], 0, "Word32"],)"
       R"( [65535, [], [], 4294967295, "Paired64"]]], [4294967295, []]]])",
       snapshot(4294967295U, 65535,
                {problem(0, {transfer(0, {0, 4294967295U}, {destination(65535, 0), destination(0, 4294967295U)}, 0,
                                      W::Word32),
                             transfer(65535, {}, {}, 4294967295U, W::Paired64)}),
                 problem(4294967295U, {})})},
      {"several phases and destinations",
       "{\n  \"schema_version\": 3,\n  \"tile_count\": 16,\n  \"phases\": [\n    {\n      \"phase\": 2,\n"
       "      \"transfers\": [\n        {\n          \"source\": 1,\n          \"source_addresses\": [\n"
       "            4096,\n            8192\n          ],\n          \"destinations\": [\n"
       "            {\n              \"tile\": 2,\n              \"address\": 128\n            },\n"
       "            {\n              \"tile\": 3,\n              \"address\": 256\n            }\n"
       "          ],\n          \"words\": 64,\n          \"width\": \"Paired64\"\n        }\n      ]\n    },\n"
       "    {\n      \"phase\": 9,\n      \"transfers\": []\n    }\n  ]\n}\n",
       snapshot(3, 16,
                {problem(2, {transfer(1, {4096, 8192}, {destination(2, 128), destination(3, 256)}, 64, W::Paired64)}),
                 problem(9, {})})},
  };
  // SCOPED_TRACE adds the case name to any failure inside the loop body, including those raised
  // within read_every_way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = read_every_way(c.text);
    // ASSERT because the next line dereferences the result; it ends the whole test at the first
    // failing case.
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(*result, c.expected);
  }
}

// The same transfer in both forms, inside the same array-form snapshot and phase, with the
// destination an object in both, so only the transfer's form differs; both must decode to
// kReferenceTransfer.
TEST(SnapshotReaderTest, TransferArrayEqualsObjectForm) {
  const Result object = read_snapshot_text(
      R"([3, 8, [[1, [{"source": 3, "source_addresses": [256], "destinations": [{"tile": 4, "address": 512}],)"
      R"( "words": 8, "width": "Word32"}]]]])");
  const Result array = read_snapshot_text(R"([3, 8, [[1, [[3, [256], [{"tile": 4, "address": 512}], 8, "Word32"]]]]])");
  ASSERT_TRUE(object.has_value());
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(*object, *array);
  EXPECT_EQ(object->phases.at(0).transfers.at(0), kReferenceTransfer);
}

// Each malformed document must fail the same way everywhere, with a position and the exact
// message; the cases walk through JSON syntax in record and skipped values, strings, UTF-8,
// numbers, types, widths, missing and duplicate fields and array lengths.
TEST(SnapshotReaderTest, RejectedDocuments) {
  // display is the whole text of SnapshotReadError::display, message and position together.
  struct Case {
    const char* name;
    // A string_view built from a literal ends at the first NUL, so no case here can carry an
    // embedded NUL byte; NulBytes builds those as std::string instead.
    std::string_view text;
    // Numbers beyond u64 or below i64 are shown as floating point in the shortest form that reads
    // back to the same double, with .0 when integral; -0 and any number with a fraction or
    // exponent are floating point too, even when integral, as 3.0 and 1e3 show.
    const char* display;
  };
  // Columns count the bytes read on the current line, so a column is the 1-based position of the
  // byte where the error was found, and 0 right after a newline or on empty input. In "missing
  // colon" the key's quotes sit at 2 and 17, a space at 18 and the 3 at 19, hence column 19.
  // Number errors point at the number's last digit, missing fields at the record's closing brace,
  // duplicate fields at the closing quote of the repeated key.
  const Case cases[] = {
      {"empty input", "", "EOF while parsing a value at line 1 column 0"},
      {"only white space", " \t\r\n  ", "EOF while parsing a value at line 2 column 2"},
      {"open object", "{", "EOF while parsing an object at line 1 column 1"},
      {"open list", "[", "EOF while parsing a list at line 1 column 1"},
      {"object after newline", "{\n", "EOF while parsing an object at line 2 column 0"},
      {"key without colon at eof", "{\"schema_version\"", "EOF while parsing an object at line 1 column 17"},
      {"key with colon at eof", "{\"schema_version\":", "EOF while parsing a value at line 1 column 18"},
      {"missing colon", "{\"schema_version\" 3}", "expected `:` at line 1 column 19"},
      {"missing comma in object", "{\"schema_version\": 3 \"tile_count\": 8}",
       "expected `,` or `}` at line 1 column 22"},
      {"eof after member", "{\"schema_version\": 3", "EOF while parsing an object at line 1 column 20"},
      {"eof after comma in object", "{\"schema_version\": 3,", "EOF while parsing a value at line 1 column 21"},
      {"key is a number", "{3: 1}", "key must be a string at line 1 column 2"},
      {"key after comma is a number", "{\"schema_version\": 3, 4: 1}", "key must be a string at line 1 column 23"},
      {"trailing comma in record object", "{\"schema_version\": 3,}", "trailing comma at line 1 column 22"},
      {"trailing comma in record object (spaces)", "{\"schema_version\": 3 , \n }",
       "trailing comma at line 2 column 2"},
      {"trailing comma in phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1, []],]}",
       "trailing comma at line 1 column 59"},
      {"trailing comma in transfers",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "\"Word32\"},]]}]}",
       "trailing comma at line 1 column 195"},
      {"missing comma in phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1, []] [2, []]]}",
       "expected `,` or `]` at line 1 column 59"},
      {"eof in phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [",
       "EOF while parsing a list at line 1 column 50"},
      {"eof after element in phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1, []]",
       "EOF while parsing a list at line 1 column 57"},
      {"eof after comma in phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1, []],",
       "EOF while parsing a value at line 1 column 58"},
      {"value expected in phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [,]}",
       "expected value at line 1 column 51"},
      {"skipped list trailing comma", "{\"x\": [1,], \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "trailing comma at line 1 column 10"},
      {"skipped object trailing comma",
       "{\"x\": {\"a\": 1,}, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "trailing comma at line 1 column 15"},
      {"skipped list missing comma", "{\"x\": [1 2], \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "expected `,` or `]` at line 1 column 10"},
      {"skipped object missing colon", "{\"x\": {\"a\" 1}, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "expected `:` at line 1 column 12"},
      {"skipped object missing comma",
       "{\"x\": {\"a\": 1 \"b\": 2}, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "expected `,` or `}` at line 1 column 15"},
      {"skipped object key not a string", "{\"x\": {1: 2}, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "key must be a string at line 1 column 8"},
      {"skipped object second key not a string",
       "{\"x\": {\"a\": 1, true: 2}, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "key must be a string at line 1 column 16"},
      {"skipped value expected", "{\"x\": ]}", "expected value at line 1 column 7"},
      {"skipped value after comma in list", "{\"x\": [1, ], \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "trailing comma at line 1 column 11"},
      {"skipped value is a stray comma", "{\"x\": [,], \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "expected value at line 1 column 8"},
      {"skipped eof in list", "{\"x\": [1, 2", "EOF while parsing a list at line 1 column 11"},
      {"skipped eof in nested object", "{\"x\": [{\"a\": {}", "EOF while parsing an object at line 1 column 15"},
      {"skipped eof after comma in object", "{\"x\": {\"a\": 1,", "EOF while parsing a value at line 1 column 14"},
      {"skipped eof after key", "{\"x\": {\"a\"", "EOF while parsing an object at line 1 column 10"},
      {"skipped eof after colon", "{\"x\": {\"a\":", "EOF while parsing a value at line 1 column 11"},
      {"bad literal", "{\"x\": trux, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "expected value at line 1 column 10"},
      {"bad literal null", "{\"x\": nul!, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "expected value at line 1 column 10"},
      {"literal at eof", "{\"x\": nul", "EOF while parsing a value at line 1 column 9"},
      {"string at eof", "{\"x\": \"abc", "EOF while parsing a string at line 1 column 10"},
      {"string escape at eof", "{\"x\": \"abc\\", "EOF while parsing a string at line 1 column 11"},
      {"unicode escape at eof", "{\"x\": \"\\u12", "EOF while parsing a string at line 1 column 11"},
      {"invalid escape", "{\"x\": \"a\\qb\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid escape at line 1 column 10"},
      {"invalid hex digit", "{\"x\": \"\\u12G4\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid escape at line 1 column 12"},
      {"control character", "{\"x\": \"a\tb\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"newline in string", "{\"x\": \"a\nb\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"lone low surrogate", "{\"x\": \"\\uDC00\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 13"},
      {"high surrogate without escape",
       "{\"x\": \"\\uD800x\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 14"},
      {"high surrogate before other escape",
       "{\"x\": \"\\uD800\\n\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 15"},
      {"high surrogate before non-surrogate",
       "{\"x\": \"\\uD800\\u0041\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 19"},
      {"high surrogate at end of string",
       "{\"x\": \"\\uD83D\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 14"},
      {"invalid utf-8 byte", "{\"x\": \"a\xff\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 9"},
      {"truncated utf-8 sequence", "{\"x\": \"\xc3(\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 9"},
      {"overlong utf-8", "{\"x\": \"\xc0\x80\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 8"},
      {"utf-8 encoded surrogate", "{\"x\": \"\xed\xa0\x80\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 9"},
      {"utf-8 above U+10FFFF",
       "{\"x\": \"\xf4\x90\x80\x80\", \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid unicode code point at line 1 column 9"},
      {"utf-8 sequence at eof", "{\"x\": \"\xe2\x82", "EOF while parsing a string at line 1 column 9"},
      {"invalid utf-8 in a key", "{\"\x80\": 1}", "invalid unicode code point at line 1 column 3"},
      {"leading zero", "{\"x\": 01, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 8"},
      {"negative leading zero", "{\"x\": -01, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 9"},
      {"minus alone", "{\"x\": -], \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 8"},
      {"minus at eof", "{\"x\": -", "EOF while parsing a value at line 1 column 7"},
      {"fraction without digits", "{\"x\": 1.], \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 9"},
      {"fraction then exponent", "{\"x\": 1.e5, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 9"},
      {"exponent without digits", "{\"x\": 1e], \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 9"},
      {"exponent sign without digits", "{\"x\": 1e+], \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 10"},
      {"fraction at eof", "{\"x\": 1.", "EOF while parsing a value at line 1 column 8"},
      {"exponent at eof", "{\"x\": 1E-", "EOF while parsing a value at line 1 column 9"},
      {"plus sign", "{\"x\": +1, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "expected value at line 1 column 7"},
      {"bare fraction", "{\"x\": .5, \"schema_version\": 3, \"tile_count\": 8, \"phases\": []}",
       "expected value at line 1 column 7"},
      {"number in a record field with a leading zero", "{\"schema_version\": 03, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 21"},
      {"number in a record field with a bad fraction", "{\"schema_version\": 3.x, \"tile_count\": 8, \"phases\": []}",
       "invalid number at line 1 column 22"},
      {"trailing characters", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": []} x",
       "trailing characters at line 1 column 54"},
      {"second root value", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": []}\n{}",
       "trailing characters at line 2 column 1"},
      {"trailing characters after array root", "[3, 8, []]]", "trailing characters at line 1 column 11"},
      {"root integer", "5", "invalid type: integer `5`, expected struct ExchangeScheduleSnapshot at line 1 column 1"},
      {"root string", "\"snap\"",
       "invalid type: string \"snap\", expected struct ExchangeScheduleSnapshot at line 1 column 6"},
      {"root string with escapes", "\"a\\\"b\\n\\u0001c\\u00e9\"",
       "invalid type: string \"a\\\"b\\n\\u{1}c\xc3\xa9\", expected struct ExchangeScheduleSnapshot at line 1 column "
       "21"},
      {"root null", " null", "invalid type: null, expected struct ExchangeScheduleSnapshot at line 1 column 5"},
      {"root true", "true ",
       "invalid type: boolean `true`, expected struct ExchangeScheduleSnapshot at line 1 column 4"},
      {"root false", "false",
       "invalid type: boolean `false`, expected struct ExchangeScheduleSnapshot at line 1 column 5"},
      {"root float", "-2.5",
       "invalid type: floating point `-2.5`, expected struct ExchangeScheduleSnapshot at line 1 column 4"},
      {"root not a value", "}", "expected value at line 1 column 1"},
      {"string for u32", "{\"schema_version\": \"3\", \"tile_count\": 8, \"phases\": []}",
       "invalid type: string \"3\", expected u32 at line 1 column 22"},
      {"negative u32", "{\"schema_version\": -5, \"tile_count\": 8, \"phases\": []}",
       "invalid value: integer `-5`, expected u32 at line 1 column 21"},
      {"u32 too large", "{\"schema_version\": 4294967296, \"tile_count\": 8, \"phases\": []}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {"u64 maximum for u32", "{\"schema_version\": 18446744073709551615}",
       "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 39"},
      {"beyond u64", "{\"schema_version\": 18446744073709551616}",
       "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 39"},
      {"i64 minimum", "{\"schema_version\": -9223372036854775808}",
       "invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 39"},
      {"below i64", "{\"schema_version\": -9223372036854775809}",
       "invalid type: floating point `-9223372036854776000.0`, expected u32 at line 1 column 39"},
      {"negative zero", "{\"schema_version\": -0}",
       "invalid type: floating point `-0.0`, expected u32 at line 1 column 21"},
      {"fraction", "{\"schema_version\": 1.5}", "invalid type: floating point `1.5`, expected u32 at line 1 column 22"},
      {"integral fraction", "{\"schema_version\": 3.0}",
       "invalid type: floating point `3.0`, expected u32 at line 1 column 22"},
      {"exponent", "{\"schema_version\": 1e3}",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 22"},
      {"negative exponent", "{\"schema_version\": 25E-5}",
       "invalid type: floating point `0.00025`, expected u32 at line 1 column 24"},
      {"exponent with plus", "{\"schema_version\": 0.5e+1}",
       "invalid type: floating point `5.0`, expected u32 at line 1 column 25"},
      {"large exponent", "{\"schema_version\": 1e22}",
       "invalid type: floating point `10000000000000000000000.0`, expected u32 at line 1 column 23"},
      {"shortest round trip", "{\"schema_version\": 0.30000000000000004441}",
       "invalid type: floating point `0.30000000000000004`, expected u32 at line 1 column 41"},
      {"underflow", "{\"schema_version\": 1e-400}",
       "invalid type: floating point `0.0`, expected u32 at line 1 column 25"},
      {"zero with huge exponent", "{\"schema_version\": 0e999999999999999999999}",
       "invalid type: floating point `0.0`, expected u32 at line 1 column 42"},
      {"overflow", "{\"schema_version\": 1e400}", "number out of range at line 1 column 24"},
      {"u16 too large", "{\"schema_version\": 3, \"tile_count\": 70000, \"phases\": []}",
       "invalid value: integer `70000`, expected u16 at line 1 column 41"},
      {"u16 maximum plus one", "{\"schema_version\": 3, \"tile_count\": 65536, \"phases\": []}",
       "invalid value: integer `65536`, expected u16 at line 1 column 41"},
      {"boolean for u16", "{\"schema_version\": 3, \"tile_count\": true, \"phases\": []}",
       "invalid type: boolean `true`, expected u16 at line 1 column 40"},
      {"null for u16", "{\"schema_version\": 3, \"tile_count\": null, \"phases\": []}",
       "invalid type: null, expected u16 at line 1 column 40"},
      {"sequence for u16", "{\"schema_version\": 3, \"tile_count\": [8], \"phases\": []}",
       "invalid type: sequence, expected u16 at line 1 column 37"},
      {"map for u32", "{\"schema_version\": {\"v\": 3}, \"tile_count\": 8, \"phases\": []}",
       "invalid type: map, expected u32 at line 1 column 20"},
      {"not a value for u32", "{\"schema_version\": }", "expected value at line 1 column 20"},
      {"integer for phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": 5}",
       "invalid type: integer `5`, expected a sequence at line 1 column 50"},
      {"map for phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": {}}",
       "invalid type: map, expected a sequence at line 1 column 50"},
      {"string for phases", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": \"[]\"}",
       "invalid type: string \"[]\", expected a sequence at line 1 column 53"},
      {"integer for a phase", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [5]}",
       "invalid type: integer `5`, expected struct ExchangeScheduleProblem at line 1 column 51"},
      {"string for a transfer",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [\"t\"]}]}",
       "invalid type: string \"t\", expected struct ExchangeScheduleTransfer at line 1 column 80"},
      {"null for a destination",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [null], \"words\": 4, \"width\": \"Word32\"}]}]}",
       "invalid type: null, expected struct ExchangeScheduleDestination at line 1 column 138"},
      {"map for source addresses",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": {}}]}]}",
       "invalid type: map, expected a sequence at line 1 column 112"},
      {"negative source address",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16, -4]}]}]}",
       "invalid value: integer `-4`, expected u32 at line 1 column 118"},
      {"u16 tile of a destination",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 65536, \"address\": 0}], \"words\": 4, \"width\": "
       "\"Word32\"}]}]}",
       "invalid value: integer `65536`, expected u16 at line 1 column 148"},
      {"float address of a destination",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [[2, 3.25]], \"words\": 4, \"width\": \"Word32\"}]}]}",
       "invalid type: floating point `3.25`, expected u32 at line 1 column 142"},
      {"width in lower case",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "\"word32\"}]}]}",
       "unknown variant `word32`, expected `Word32` or `Paired64` at line 1 column 192"},
      {"width unknown with escape",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "\"Word\\u0033\"}]}]}",
       "unknown variant `Word3`, expected `Word32` or `Paired64` at line 1 column 196"},
      {"width integer",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "5}]}]}",
       "invalid type: integer `5`, expected variant identifier at line 1 column 185"},
      {"width null",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "null}]}]}",
       "invalid type: null, expected variant identifier at line 1 column 188"},
      {"width sequence",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "[\"Word32\"]}]}]}",
       "invalid type: sequence, expected variant identifier at line 1 column 185"},
      {"width object with unknown variant",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"paired64\": null}}]}]}",
       "unknown variant `paired64`, expected `Word32` or `Paired64` at line 1 column 195"},
      {"width object with integer",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Word32\": 1}}]}]}",
       "invalid type: integer `1`, expected unit at line 1 column 196"},
      {"width object with string",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Word32\": \"x\"}}]}]}",
       "invalid type: string \"x\", expected unit at line 1 column 198"},
      {"width object with map",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Word32\": {}}}]}]}",
       "invalid type: map, expected unit at line 1 column 196"},
      {"width object with second key",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Word32\": null, \"Paired64\": null}}]}]}",
       "trailing characters at line 1 column 202"},
      {"width object with trailing comma",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Word32\": null,}}]}]}",
       "trailing comma at line 1 column 201"},
      {"width object missing colon",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Word32\" null}}]}]}",
       "expected `:` at line 1 column 195"},
      {"width object missing brace",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Word32\": null]}]}]}",
       "expected `,` or `}` at line 1 column 200"},
      {"width empty object",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{}}]}]}",
       "expected value at line 1 column 186"},
      {"width object key not a string",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{Word32: null}}]}]}",
       "key must be a string at line 1 column 186"},
      {"width object at eof",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Paired64\": null",
       "EOF while parsing an object at line 1 column 201"},
      {"width bad unit literal",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "{\"Word32\": nil}}]}]}",
       "expected value at line 1 column 197"},
      {"missing field in root", "{\"schema_version\": 3, \"tile_count\": 8}",
       "missing field `phases` at line 1 column 38"},
      {"empty root object", "{ \n }", "missing field `schema_version` at line 2 column 2"},
      {"missing field in a phase", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"transfers\": []}]}",
       "missing field `phase` at line 1 column 67"},
      {"missing fields in a transfer",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"width\": \"Word32\", "
       "\"destinations\": [], \"source\": 1}]}]}",
       "missing field `source_addresses` at line 1 column 129"},
      {"missing field in a destination",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"address\": 7}], \"words\": 4, \"width\": \"Word32\"}]}]}",
       "missing field `tile` at line 1 column 148"},
      {"duplicate field",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"phase\": 2, \"transfers\": []}]}",
       "duplicate field `phase` at line 1 column 70"},
      {"duplicate field with escaped key",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"ph\\u0061se\": 2, \"transfers\": "
       "[]}]}",
       "duplicate field `phase` at line 1 column 75"},
      {"duplicate vector field", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [], \"phases\": []}",
       "duplicate field `phases` at line 1 column 61"},
      {"duplicate width",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [{\"tile\": 2, \"address\": 32}], \"words\": 4, \"width\": "
       "\"Word32\", \"width\": \"Word32\"}]}]}",
       "duplicate field `width` at line 1 column 201"},
      {"short snapshot array", "[3, 8]",
       "invalid length 2, expected struct ExchangeScheduleSnapshot with 3 elements at line 1 column 6"},
      {"empty snapshot array", "[ ]",
       "invalid length 0, expected struct ExchangeScheduleSnapshot with 3 elements at line 1 column 3"},
      {"short problem array", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1]]}",
       "invalid length 1, expected struct ExchangeScheduleProblem with 2 elements at line 1 column 53"},
      {"short transfer array",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [[3, [256], [[4, 512]], "
       "8]]}]}",
       "invalid length 4, expected struct ExchangeScheduleTransfer with 5 elements at line 1 column 102"},
      {"short destination array",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [[4]], \"words\": 4, \"width\": \"Word32\"}]}]}",
       "invalid length 1, expected struct ExchangeScheduleDestination with 2 elements at line 1 column 137"},
      {"long snapshot array", "[3, 8, [], 1]", "trailing characters at line 1 column 12"},
      {"long problem array", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1, [], {}]]}",
       "trailing characters at line 1 column 59"},
      {"long transfer array",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [[3, [256], [[4, 512]], "
       "8, \"Word32\", \"x\"]]}]}",
       "trailing characters at line 1 column 114"},
      {"long destination array",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [[4, 512,\n  7]], \"words\": 4, \"width\": \"Word32\"}]}]}",
       "trailing characters at line 2 column 3"},
      {"record array trailing comma",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [[4, 512,]], \"words\": 4, \"width\": \"Word32\"}]}]}",
       "trailing comma at line 1 column 143"},
      {"record array comma at eof", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1, [],",
       "EOF while parsing a value at line 1 column 57"},
      {"record array missing comma",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [[4 512]], \"words\": 4, \"width\": \"Word32\"}]}]}",
       "expected `,` or `]` at line 1 column 138"},
      {"record array missing bracket",
       "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [{\"phase\": 1, \"transfers\": [{\"source\": 1, "
       "\"source_addresses\": [16], \"destinations\": [[4, 512 }], \"words\": 4, \"width\": \"Word32\"}]}]}",
       "expected `,` or `]` at line 1 column 143"},
      {"record array at eof", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1",
       "EOF while parsing a list at line 1 column 52"},
      {"record array trailing comma before field", "{\"schema_version\": 3, \"tile_count\": 8, \"phases\": [[1,]]}",
       "trailing comma at line 1 column 54"},
      {"multi-line position",
       "{\n  \"schema_version\": 3,\n  \"tile_count\": 8,\n  \"phases\": [\n    {\n      \"phase\": 1,\n      "
       "\"transfers\": [],\n      \"phase\": 2\n    }\n  ]\n}\n",
       "duplicate field `phase` at line 8 column 13"},
      {"crlf lines", "{\r\n  \"schema_version\": 3,\r\n  \"tile_count\": 8,\r\n  \"phases\": []\r\n}\r\n x",
       "trailing characters at line 6 column 2"},
      {"column counts bytes", "{\"tile_count\": 8,\n\"x\": \"\xc3\xa9\xe2\x82\xac\", \"tile_count\": 8}",
       "duplicate field `tile_count` at line 2 column 26"},
  };
  // Every case goes through read_every_way, so each message must also come out the same with the
  // text split into one-byte chunks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = read_every_way(c.text);
    ASSERT_FALSE(result.has_value());
    // Every case here is a parse error, so each must carry a position; only failures of the source
    // itself lack one, as ReadFailures shows.
    EXPECT_TRUE(result.error().has_position);
    EXPECT_EQ(result.error().display(), c.display);
  }
}

// Documents of many lines and more than one buffer: values and positions
// stay right across refills.
TEST(SnapshotReaderTest, DocumentsLongerThanTheBuffer) {
  // Four header lines, then 400 phase lines each holding one transfer in the array form; for i = 3
  // the line has tile 3, source address 196612 (0x10000 * 3 + 4), one destination at tile 4 and
  // address 196620, and 21 words.
  std::string text = "{\n  \"schema_version\": 3,\n  \"tile_count\": 1472,\n  \"phases\": [\n";
  ExchangeScheduleSnapshot expected = snapshot(3, 1472, {});
  for (std::uint32_t i = 0; i < 400; ++i) {
    // i stays below 400, so the modulus leaves each tile equal to i and tile + 1 still fits a u16.
    const auto tile = static_cast<std::uint16_t>(i % 1472);
    const std::uint32_t address = 0x10000U * i + 4;
    text += "    {\"phase\": " + std::to_string(i) + ", \"transfers\": [[" + std::to_string(tile) + ", [" +
            std::to_string(address) + "], [[" + std::to_string(tile + 1) + ", " + std::to_string(address + 8) + "]], " +
            std::to_string(i * 7) + ", \"Word32\"]]},\n";
    expected.phases.push_back(
        problem(i, {transfer(tile, {address}, {destination(static_cast<std::uint16_t>(tile + 1), address + 8)}, i * 7,
                             W::Word32)}));
  }
  // The last phase has no comma after it and closes the phases list and the root; the failing
  // variants below replace it.
  const std::string tail = "    {\"phase\": 400, \"transfers\": []}\n  ]\n}\n";
  expected.phases.push_back(problem(400, {}));
  // The text must span more than three read buffers so read_snapshot_fd refills several times and
  // line counting has to carry across those refills.
  ASSERT_GT(text.size(), 3 * kSnapshotReadBuffer);

  const Result accepted = read_every_way(text + tail);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().display();
  EXPECT_EQ(*accepted, expected);

  // The error is on line 405 (4 header lines, 400 phase lines).
  const Result duplicate = read_every_way(text + "    {\"phase\": 400, \"transfers\": [], \"phase\": 1}\n  ]\n}\n");
  EXPECT_EQ(display(duplicate), "duplicate field `phase` at line 405 column 43");
  const Result eof = read_every_way(text + "    {\"phase\": 400, \"transfers\": [\n   ");
  EXPECT_EQ(display(eof), "EOF while parsing a list at line 406 column 3");
  const Result range = read_every_way(text + "    {\"phase\": 4294967296}");
  // 4294967296 is one more than the largest u32; its last digit is at column 24.
  EXPECT_EQ(display(range), "invalid value: integer `4294967296`, expected u32 at line 405 column 24");
}

// An error at every offset around the buffer boundary of read_snapshot_fd.
TEST(SnapshotReaderTest, PositionsAtTheBufferBoundary) {
  // pad runs from kSnapshotReadBuffer - 24 to kSnapshotReadBuffer + 4 and the prefix is pad + 24
  // bytes, so at the lowest pad the first chunk ends just before the digits; each further pad
  // moves the text after the a's one byte later, putting the boundary on each byte of the key, the
  // separators and the string's closing quote in turn, and at last inside the run of a's.
  for (std::size_t pad = kSnapshotReadBuffer - 24; pad <= kSnapshotReadBuffer + 4; ++pad) {
    // The prefix is the 7 bytes {"x": " then the a's then the 17 bytes ", "tile_count": with its
    // trailing space.
    const std::string prefix = "{\"x\": \"" + std::string(pad, 'a') + "\", \"tile_count\": ";
    const std::string text = prefix + "123456}";
    SCOPED_TRACE(pad);
    // Chunks of kSnapshotReadBuffer bytes put the chunked source's boundary at the same offset the
    // pad sweep moves across.
    const Result result = read_every_way(text, {kSnapshotReadBuffer});
    // 123456 does not fit a u16; the error points at its last digit, six bytes after the prefix.
    EXPECT_EQ(display(result),
              "invalid value: integer `123456`, expected u16 at line 1 column " + std::to_string(prefix.size() + 6));
  }
}

// A run of count letters a, the filler of the long-string tests.
std::string as(std::size_t count) { return std::string(count, 'a'); }

// Concatenates count copies of text; used for runs of multi-byte characters.
std::string repeat(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += text;
  }
  return out;
}

// A string echoed in a message keeps its first 64 code points of decoded
// text, never part of a UTF-8 sequence, and shows "..." inside its closing
// quote (or backtick) when it had more. Each body is checked as a value of
// the wrong type (quoted with escapes) and as an unknown width name (shown
// as decoded).
TEST(SnapshotReaderTest, LongStringsAreCutInMessages) {
  struct Case {
    const char* name;
    std::string body;     // between the quotes, as JSON writes it
    std::string quoted;   // in "invalid type: string ..."
    std::string variant;  // in "unknown variant `...`"
  };
  const Case cases[] = {
      {"64 characters", as(64), "\"" + as(64) + "\"", as(64)},
      {"65 characters", as(65), "\"" + as(64) + "...\"", as(64) + "..."},
      {"100000 characters", as(100000), "\"" + as(64) + "...\"", as(64) + "..."},
      {"64 characters ending in dots", as(61) + "...", "\"" + as(61) + "...\"", as(61) + "..."},
      {"two-byte character is the 64th", as(63) + "é", "\"" + as(63) + "é\"", as(63) + "é"},
      {"two-byte character is the 65th", as(64) + "é", "\"" + as(64) + "...\"", as(64) + "..."},
      {"64 two-byte characters", repeat("é", 64), "\"" + repeat("é", 64) + "\"", repeat("é", 64)},
      {"65 two-byte characters", repeat("é", 65), "\"" + repeat("é", 64) + "...\"", repeat("é", 64) + "..."},
      {"three-byte characters are the 64th and 65th", as(63) + "€€", "\"" + as(63) + "€...\"", as(63) + "€..."},
      {"four-byte character is the 64th", as(63) + "😀b", "\"" + as(63) + "😀...\"", as(63) + "😀..."},
      {"escaped é is the 64th", as(63) + "\\u00e9", "\"" + as(63) + "é\"", as(63) + "é"},
      {"escaped é is the 65th", as(64) + "\\u00e9", "\"" + as(64) + "...\"", as(64) + "..."},
      {"escaped newline is the 64th", as(63) + "\\nb", "\"" + as(63) + "\\n...\"", as(63) + "\n..."},
      {"escaped newline is the 65th", as(64) + "\\n", "\"" + as(64) + "...\"", as(64) + "..."},
      {"surrogate pair is the 64th", as(63) + "\\ud83d\\ude00", "\"" + as(63) + "😀\"", as(63) + "😀"},
      {"surrogate pair is the 65th", as(64) + "\\ud83d\\ude00", "\"" + as(64) + "...\"", as(64) + "..."},
      {"escaped quote and backslash before the cut", as(62) + "\\\"\\\\z", "\"" + as(62) + "\\\"\\\\...\"",
       as(62) + "\"\\..."},
      {"control character is the 64th", as(63) + "\\u0001b", "\"" + as(63) + "\\u{1}...\"", as(63) + "\x01..."},
  };
  // The two checks after the loop cover the cut where the expectation is a struct or a unit rather
  // than a number; a root string of 70 a's ends at column 72.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error points at the closing quote of the string.
    const std::string typed = "{\"tile_count\": \"" + c.body + "\"}";
    // typed ends in the closing quote and }, so size - 1 is the column of the closing quote.
    EXPECT_EQ(display(read_every_way(typed)), "invalid type: string " + c.quoted + ", expected u16 at line 1 column " +
                                                  std::to_string(typed.size() - 1));
    // The width is the last field of an array-form transfer; the five closing brackets after its
    // quote make size - 5 the column of that quote.
    const std::string width = "[3, 8, [[1, [[1, [16], [[2, 32]], 4, \"" + c.body + "\"]]]]]";
    EXPECT_EQ(display(read_every_way(width)), "unknown variant `" + c.variant +
                                                  "`, expected `Word32` or `Paired64` at line 1 column " +
                                                  std::to_string(width.size() - 5));
  }
  // The same cut where the expectation is not a number.
  EXPECT_EQ(display(read_every_way("\"" + as(70) + "\"")),
            "invalid type: string \"" + as(64) + "...\", expected struct ExchangeScheduleSnapshot at line 1 column 72");
  // The value inside {"Word32": ...} must be null; a long string there is a type error whose echo
  // is cut the same way.
  EXPECT_EQ(display(read_every_way("[3, 8, [[1, [[1, [16], [[2, 32]], 4, {\"Word32\": \"" + as(65) + "\"}]]]]]")),
            "invalid type: string \"" + as(64) + "...\", expected unit at line 1 column 115");
}

// Keys are matched on a bounded start: a key longer than every field name
// is an unknown key however it begins, never the field it starts with.
TEST(SnapshotReaderTest, LongKeys) {
  // Each long key is read in full, then matched only when its kept start is not cut; a match on
  // the prefix would make the string "x" a type error for tile_count, so the ok cases prove the
  // member was skipped.
  struct Case {
    const char* name;
    std::string text;
    std::string display;
  };
  // Completes a valid snapshot after the long-key member, so a case is ok only if that member was
  // skipped.
  const std::string rest = R"(, "schema_version": 3, "tile_count": 8, "phases": []})";
  const std::string long_key = "tile_count" + as(100000);
  // schema_version is 14 bytes, so with 18 a's the key is exactly 32 code points, the most a key
  // keeps, and with 19 it is cut; both differ from every field name and are skipped. In the
  // duplicate case a long key between two tile_count members leaves the seen fields unchanged, and
  // the second tile_count's closing quote lands at column 100047, after the 100010-byte key and
  // its separators.
  const Case cases[] = {
      // Taken as tile_count, the string value would be a type error.
      {"field name followed by more", "{\"" + long_key + "\": \"x\"" + rest, "ok"},
      {"field name followed by many two-byte characters", "{\"tile_count" + repeat("é", 20000) + "\": \"x\"" + rest,
       "ok"},
      {"escaped field name followed by more", "{\"\\u0074ile_count" + as(20000) + "\": \"x\"" + rest, "ok"},
      {"32 characters starting with a field name", "{\"schema_version" + as(18) + "\": \"x\"" + rest, "ok"},
      {"33 characters starting with a field name", "{\"schema_version" + as(19) + "\": \"x\"" + rest, "ok"},
      {"field after a long key is still a duplicate", "{\"tile_count\": 8, \"" + long_key + "\": 1, \"tile_count\": 9}",
       "duplicate field `tile_count` at line 1 column 100047"},
      {"missing colon after a long key", "{\"" + long_key + "\" 1}", "expected `:` at line 1 column 100015"},
      {"longest field name followed by more",
       "[3, 8, [[1, [{\"source\": 1, \"source_addresses" + as(20000) +
           "\": [16], \"destinations\": [], \"words\": 4, \"width\": \"Word32\"}]]]]",
       "missing field `source_addresses` at line 1 column 20103"},
      {"width name followed by more, in the object form",
       "[3, 8, [[1, [[1, [16], [[2, 32]], 4, {\"Word32" + as(100) + "\": null}]]]]]",
       "unknown variant `Word32" + as(58) + "...`, expected `Word32` or `Paired64` at line 1 column 146"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = read_every_way(c.text);
    EXPECT_EQ(display(result), c.display);
    // Only the accepted cases have a value, and it must be the plain snapshot that rest describes.
    if (result) {
      EXPECT_EQ(*result, snapshot(3, 8, {}));
    }
  }
}

// Past the part that is kept, a string is still read and checked to its
// end, wherever it stands: the errors and their positions are those of a
// short string.
TEST(SnapshotReaderTest, LongStringsAreCheckedToTheirEnd) {
  // Combines every place a string is read with every way such a string can end after 20000 a's,
  // far past the 64 code points kept for messages and the 32 kept for keys, so the checks beyond
  // the kept part run in each reader.
  struct Place {
    const char* name;
    std::string before;  // up to the opening quote
    std::string after;   // from the closing quote
    std::string read;    // the result when the string is well formed ("{}" for its column)
  };
  const Place places[] = {
      {"value of the wrong type", "{\"schema_version\": 3,\n  \"tile_count\": \"", "\", \"phases\": []}",
       "invalid type: string \"" + as(64) + "...\", expected u16 at line 2 column {}"},
      {"width", "[3, 8, [[1, [[1, [16], [[2, 32]], 4,\n  \"", "\"]]]]]",
       "unknown variant `" + as(64) + "...`, expected `Word32` or `Paired64` at line 2 column {}"},
      {"width object key", "[3, 8, [[1, [[1, [16], [[2, 32]], 4,\n  {\"", "\": null}]]]]]",
       "unknown variant `" + as(64) + "...`, expected `Word32` or `Paired64` at line 2 column {}"},
      {"record key", "{\"schema_version\": 3,\n  \"", "\": 1, \"tile_count\": 8, \"phases\": []}", "ok"},
      {"skipped value", "{\"schema_version\": 3,\n  \"x\": [\"", "\"], \"tile_count\": 8, \"phases\": []}", "ok"},
  };
  struct Ending {
    const char* name;
    std::string text;         // after 20000 plain characters
    std::size_t error_bytes;  // bytes of `text` read up to the error
    std::string message;      // empty: the string is well formed
  };
  const Ending endings[] = {
      {"well formed", "é\\n\\ud83d\\ude00", 0, ""},
      {"invalid escape", "\\q", 2, "invalid escape"},
      {"raw control character", "b\x01", 2, "control character (\\u0000-\\u001F) found while parsing a string"},
      {"invalid UTF-8", "b\xff", 2, "invalid unicode code point"},
      {"truncated UTF-8", "\xe2\x82z", 3, "invalid unicode code point"},
      {"lone low surrogate", "\\udc00", 6, "invalid unicode code point"},
      {"end of input", "bc", 2, "EOF while parsing a string"},
  };
  // Column of the last byte of `text`.
  const auto column = [](std::string_view text) { return std::to_string(text.size() - (text.rfind('\n') + 1)); };
  // Five places by seven endings gives 35 documents, each read every way.
  for (const Place& place : places) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(place.name) + ", " + ending.name);
      const std::string start = place.before + as(20000) + ending.text;
      // At end of input place.after is left off, so the input stops inside the string.
      const bool at_end = std::string_view(ending.name) == "end of input";
      const Result result = read_every_way(at_end ? start : start + place.after);
      if (ending.message.empty()) {
        std::string expected = place.read;
        // A well-formed string's expected message names the column of its closing quote, the last
        // byte of start plus one quote.
        if (const std::size_t at = expected.find("{}"); at != std::string::npos) {
          expected.replace(at, 2, column(start + "\""));
        }
        EXPECT_EQ(display(result), expected);
      } else {
        const std::string read = start.substr(0, start.size() - ending.text.size() + ending.error_bytes);
        EXPECT_EQ(display(result), ending.message + " at line 2 column " + column(read));
      }
    }
  }
}

// A million levels of brackets under an unknown key must be skipped, and errors inside them
// reported with their column, while the record fields themselves nest only four deep.
TEST(SnapshotReaderTest, DeepNestingInSkippedValues) {
  constexpr std::size_t kDepth = 1'000'000;
  const std::string rest = R"(, "schema_version": 3, "tile_count": 8, "phases": []})";

  // Besides the text and the file, only chunks of 7 and 4096 bytes; lists closes every bracket, so
  // the snapshot members after it must come out whole.
  const Result lists =
      read_every_way("{\"x\": " + std::string(kDepth, '[') + std::string(kDepth, ']') + rest, {7, 4096});
  ASSERT_TRUE(lists.has_value()) << lists.error().display();
  EXPECT_EQ(*lists, snapshot(3, 8, {}));

  // Even levels are objects with key a and odd levels lists; the closing loop runs i back from
  // kDepth - 1 so each closer matches its opener.
  std::string objects = "{\"x\": ";
  for (std::size_t i = 0; i < kDepth; ++i) {
    objects += i % 2 == 0 ? "{\"a\": " : "[";
  }
  objects += "null";
  // i-- > 0 visits kDepth - 1 down to 0 without wrapping the unsigned index.
  for (std::size_t i = kDepth; i-- > 0;) {
    objects += i % 2 == 0 ? "}" : "]";
  }
  const Result mixed = read_every_way(objects + rest, {7, 4096});
  ASSERT_TRUE(mixed.has_value()) << mixed.error().display();

  const Result open_lists = read_every_way("{\"x\": " + std::string(kDepth, '['), {4096});
  // {"x": with its space is 6 bytes, so the last [ and the end of input are at column 6 + kDepth.
  EXPECT_EQ(display(open_lists), "EOF while parsing a list at line 1 column " + std::to_string(6 + kDepth));

  std::string open_objects = "{\"x\": ";
  for (std::size_t i = 0; i < kDepth; ++i) {
    open_objects += "{\"a\":";
  }
  const Result open = read_every_way(open_objects, {4096});
  // Each {"a": is 5 bytes; the input ends right after a colon, so a value is expected rather than
  // the object's end.
  EXPECT_EQ(display(open), "EOF while parsing a value at line 1 column " + std::to_string(6 + 5 * kDepth));

  // A closing bracket of the wrong kind deep inside.
  const Result wrong = read_every_way("{\"x\": " + std::string(kDepth, '[') + "1}", {4096});
  // The innermost level is a list, so the } after the 1, at column 8 + kDepth, stands where a
  // comma or ] was expected.
  EXPECT_EQ(display(wrong), "expected `,` or `]` at line 1 column " + std::to_string(8 + kDepth));

  // Where a record is read, deep nesting stops at the first field.
  const Result records =
      read_every_way("{\"schema_version\": 3, \"tile_count\": 8, \"phases\": " + std::string(kDepth, '['), {4096});
  // phases takes the first [, the phase record in array form the second, and its phase field, a
  // u32, finds the third at column 52, so a read at record level fails there instead of
  // descending.
  EXPECT_EQ(display(records), "invalid type: sequence, expected u32 at line 1 column 52");
}

// Source failures come back with the strerror text and the errno, no position, and line and column
// 0.
TEST(SnapshotReaderTest, ReadFailures) {
  const int directory = ::open(::testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  // A directory opens, but reading from its descriptor fails, which is the error this expects.
  const Result result = read_snapshot_fd(directory);
  ::close(directory);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (SnapshotReadError{"Is a directory (os error 21)", false, 0, 0}));
  EXPECT_EQ(result.error().display(), "Is a directory (os error 21)");

  // A failure after part of the document was read wins over what the parser
  // made of the missing rest.
  const Result partial = read_chunked(R"({"schema_version": 3, "tile_count": 8, "phases": [)", 16, EIO);
  // The chunked source reports EIO only after handing out all of the text; the parser had stopped
  // at an unclosed list, but run checks the source's error first, so the OS error is the result.
  EXPECT_EQ(display(partial), "Input/output error (os error 5)");
  EXPECT_FALSE(partial.error().has_position);
  // Here the document is complete; the error comes from looking for input after the root, and it
  // still replaces the parsed snapshot.
  const Result after_root = read_chunked(R"({"schema_version": 3, "tile_count": 8, "phases": []})", 16, EIO);
  EXPECT_EQ(display(after_root), "Input/output error (os error 5)");

  // -1 is no descriptor, so the first read fails with EBADF.
  const Result bad_fd = read_snapshot_fd(-1);
  EXPECT_EQ(display(bad_fd), "Bad file descriptor (os error 9)");
}

// An empty handler, so SIGUSR1 interrupts a blocked read instead of ending the process, which is
// that signal's default action.
void ignore_signal(int) {}

// read() interrupted by a signal is retried.
TEST(SnapshotReaderTest, InterruptedReadsAreRetried) {
  struct sigaction action{};
  struct sigaction previous{};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read() fails with EINTR
  // The previous handler is saved here and restored after the read.
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string text = R"({"schema_version": 3, "tile_count": 8, "phases": [[1, []], [2, []]]})";
  // Signals go to the test thread, which blocks in read_snapshot_fd on the pipe.
  const pthread_t reader = ::pthread_self();
  std::thread writer([&] {
    // Half the document first, then five signals 20 ms apart while the reader waits for the rest,
    // then the rest and a close so the reader sees the end of input.
    const std::size_t half = text.size() / 2;
    EXPECT_EQ(::write(pipe_fds[1], text.data(), half), static_cast<ssize_t>(half));
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::pthread_kill(reader, SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(pipe_fds[1], text.data() + half, text.size() - half), static_cast<ssize_t>(text.size() - half));
    ::close(pipe_fds[1]);
  });
  // Returns only after the writer closes its end; any interrupted read must be retried for the
  // document to come out whole.
  const Result result = read_snapshot_fd(pipe_fds[0]);
  writer.join();
  ::close(pipe_fds[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(*result, snapshot(3, 8, {problem(1, {}), problem(2, {})}));
}

TEST(SnapshotReaderTest, NulBytes) {
  using namespace std::string_literals;
  // The s suffix makes a std::string that keeps the NUL, where a plain literal would end at it;
  // the NUL is the ninth byte, after {"x": "a.
  const Result raw = read_every_way("{\"x\": \"a\0b\"}"s);
  EXPECT_EQ(display(raw), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9");
  const Result outside = read_every_way("{\"x\": 1\0}"s);
  // After the 1, the NUL at column 8 is neither a comma nor a closing brace.
  EXPECT_EQ(display(outside), "expected `,` or `}` at line 1 column 8");
  const Result escaped = read_every_way(R"({"x": "a\u0000b", "schema_version": 3, "tile_count": 8, "phases": []})");
  ASSERT_TRUE(escaped.has_value()) << escaped.error().display();
  const Result in_message = read_every_way(R"({"schema_version": "\u0000\u001b\u007f\t"})");
  EXPECT_EQ(display(in_message), R"(invalid type: string "\0\u{1b}\u{7f}\t", expected u32 at line 1 column 41)");
}

// display appends the position only when has_position is set, and prints a column of 0 as it
// stands.
TEST(SnapshotReaderTest, DisplayAddsThePosition) {
  EXPECT_EQ((SnapshotReadError{"expected value", true, 3, 14}).display(), "expected value at line 3 column 14");
  EXPECT_EQ((SnapshotReadError{"expected value", true, 1, 0}).display(), "expected value at line 1 column 0");
  EXPECT_EQ((SnapshotReadError{"Permission denied (os error 13)", false, 0, 0}).display(),
            "Permission denied (os error 13)");
}

}  // namespace
}  // namespace oxu::codegen
