#pragma once
// The reader's two inputs, as chunk sources for the cursor: text already in
// memory (one chunk holding all of it) and an open file descriptor read
// through a fixed buffer.

#include <array>
#include <string_view>

#include "oxu/codegen/snapshot_reader.hpp"

namespace oxu::codegen::json {

// Text in memory: one chunk holding all of it.
class TextSource {
 public:
  static constexpr bool kStableChunks = true;

  explicit TextSource(std::string_view text) : text_(text) {}

  bool next(const unsigned char*& begin, const unsigned char*& end);
  [[nodiscard]] int os_error() const { return 0; }

 private:
  std::string_view text_;
  bool taken_ = false;
};

// An open file descriptor read through a fixed buffer of kSnapshotReadBuffer
// bytes. read() is retried when a signal interrupts it.
class FdSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}

  bool next(const unsigned char*& begin, const unsigned char*& end);
  [[nodiscard]] int os_error() const { return os_error_; }

 private:
  int fd_;
  int os_error_ = 0;
  std::array<unsigned char, kSnapshotReadBuffer> buffer_{};
};

}  // namespace oxu::codegen::json
