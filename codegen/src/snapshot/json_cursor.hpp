#pragma once
// Byte cursor of the snapshot reader: walks the input chunk by chunk and
// knows the line and column of the last byte read.
//
// The cursor asks a ChunkSource for the next chunk when the current one is
// used up. Per-byte work happens inline on the cursor's two pointers; the
// source is called once per chunk (8192 bytes from a file, all of a text in
// memory), so reaching it through one function pointer costs nothing
// measurable and keeps the reader's code out of templates.
//
// Position: the bytes before `cur` have been read. The line and column of the
// last byte read are derived from the newlines of the bytes read so far: the
// counts up to the start of the current chunk are kept, the rest is counted
// when a position is asked for (only on errors).

#include <cstdint>
#include <type_traits>

namespace oxu::codegen::json {

// The value of peek() at the end of input.
inline constexpr int kEof = -1;

struct Position {
  std::uint64_t line = 1;
  std::uint64_t column = 0;
};

// A reference to the object the input comes from: any type with
//
//   bool next(const unsigned char*& begin, const unsigned char*& end);
//   int os_error() const;
//
// and optionally `static constexpr bool kStableChunks`. `next` produces a
// non-empty chunk, or returns false at the end of input or when reading
// failed (then `os_error` is the errno value). A source whose chunks stay
// readable after the next call of next() declares kStableChunks true: then
// the lines of a chunk are counted only once the next chunk exists, so
// reading all of a text at once never counts its lines unless an error needs
// the position.
class ChunkSource {
 public:
  template <class Source>
    requires(!std::is_same_v<Source, ChunkSource>)
  explicit ChunkSource(Source& source)
      : self_(&source), next_(&next_of<Source>), stable_chunks_(has_stable_chunks<Source>()) {}

  // The next chunk in [begin, end); false at the end of input, with
  // `os_error` set when reading failed.
  bool next(const unsigned char*& begin, const unsigned char*& end, int& os_error) const {
    return next_(self_, begin, end, os_error);
  }
  [[nodiscard]] bool stable_chunks() const { return stable_chunks_; }

 private:
  using Next = bool (*)(void*, const unsigned char*&, const unsigned char*&, int&);

  template <class Source>
  static bool next_of(void* self, const unsigned char*& begin, const unsigned char*& end, int& os_error) {
    Source& source = *static_cast<Source*>(self);
    if (source.next(begin, end)) {
      return true;
    }
    os_error = source.os_error();
    return false;
  }

  template <class Source>
  static constexpr bool has_stable_chunks() {
    if constexpr (requires { Source::kStableChunks; }) {
      return Source::kStableChunks;
    } else {
      return false;
    }
  }

  void* self_;
  Next next_;
  bool stable_chunks_;
};

inline constexpr bool is_space(unsigned c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline constexpr bool is_digit(int c) { return static_cast<unsigned>(c - '0') <= 9U; }

class Cursor {
 public:
  explicit Cursor(ChunkSource source) : source_(source) {}
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Unread bytes of the current chunk are [cur, end). Hot loops work on these
  // pointers directly and call refill() when cur reaches end.
  const unsigned char* cur = nullptr;
  const unsigned char* end = nullptr;

  // The next byte without reading it, or kEof.
  int peek() {
    if (cur != end) [[likely]] {
      return *cur;
    }
    return refill() ? *cur : kEof;
  }

  // Reads white space (space, tab, newline, carriage return) and returns the
  // next byte after it without reading it, or kEof.
  [[gnu::always_inline]] int peek_token() {
    if (cur != end && *cur > ' ') [[likely]] {
      return *cur;
    }
    return skip_space();
  }

  // Reads the byte that peek() returned.
  void bump() { ++cur; }

  // Requires cur == end. Moves to the next chunk; false at the end of input
  // (or on a read failure), after which the cursor stays at the end and the
  // position stays that of the last byte.
  bool refill();

  // peek_token() past white space.
  [[gnu::noinline]] int skip_space();

  // Line and column of the last byte read.
  [[nodiscard]] Position position() const;

  // The errno value of a failed read, else 0.
  [[nodiscard]] int os_error() const { return os_error_; }

 private:
  ChunkSource source_;
  const unsigned char* chunk_ = nullptr;  // start of the current chunk
  Position base_;                         // position at chunk_
  int os_error_ = 0;
  bool done_ = false;
};

}  // namespace oxu::codegen::json
