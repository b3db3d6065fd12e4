#pragma once
// Chunks<T>: an append-only sequence in shared, copy-on-write chunks.
//
// Copying a Chunks copies only the chunk handles. A write to a chunk that
// is shared first makes it private, so copies never see each other's
// writes. Truncation keeps the chunks before the cut shared and copies at
// most the one chunk the cut falls in.
//
// A chunk holds about 512 bytes of elements (128 words) in one allocation
// with its count, so that making one private is a single small allocation
// and copy, whatever the element.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace oxu::exchange::encoding {

// Elements per chunk: about 512 bytes of them, at least one.
template <typename T>
inline constexpr std::size_t kChunkElements = sizeof(T) >= 512 ? 1 : 512 / sizeof(T);

// The chunk length of a program's words.
inline constexpr std::size_t kChunkSize = kChunkElements<std::uint32_t>;

template <typename T>
class Chunks {
 public:
  static constexpr std::size_t kLength = kChunkElements<T>;

  Chunks() = default;
  Chunks(const Chunks&) = default;
  Chunks& operator=(const Chunks&) = default;
  // A moved-from sequence is empty (its length goes with its chunks).
  Chunks(Chunks&& other) noexcept : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {
    other.chunks_.clear();
  }
  Chunks& operator=(Chunks&& other) noexcept {
    if (this != &other) {
      chunks_ = std::move(other.chunks_);
      other.chunks_.clear();
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~Chunks() = default;

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  void push(const T& value) {
    if (size_ % kLength == 0) {
      auto chunk = std::make_shared_for_overwrite<Chunk>();
      chunk->count = 0;
      chunks_.push_back(std::move(chunk));
    } else {
      make_last_private();
    }
    Chunk& last = *chunks_.back();
    last.items[last.count++] = value;
    ++size_;
  }

  void extend(const T& first, const T& second) {
    push(first);
    push(second);
  }

  // Keeps the first `length` elements. A length beyond size() is a fault of
  // the caller and ends the process.
  void truncate(std::size_t length) {
    if (length > size_) {
      std::fputs("chunk truncation beyond length\n", stderr);
      std::abort();
    }
    chunks_.resize((length + kLength - 1) / kLength);
    if (length % kLength != 0) {
      make_last_private();
      chunks_.back()->count = length % kLength;
    }
    size_ = length;
  }

  [[nodiscard]] const T& operator[](std::size_t index) const { return chunks_[index / kLength]->items[index % kLength]; }

  // Calls f on every element in order.
  template <typename F>
  void for_each(F&& f) const {
    for (const auto& chunk : chunks_) {
      for (std::size_t i = 0; i < chunk->count; ++i) f(chunk->items[i]);
    }
  }

  [[nodiscard]] std::vector<T> to_vector() const {
    std::vector<T> out;
    out.reserve(size_);
    for (const auto& chunk : chunks_) out.insert(out.end(), chunk->items.begin(), chunk->items.begin() + static_cast<std::ptrdiff_t>(chunk->count));
    return out;
  }

  // Number of chunks shared with `other` (same storage), for tests and
  // benchmarks of the sharing.
  [[nodiscard]] std::size_t shared_chunks_with(const Chunks& other) const {
    std::size_t shared = 0;
    for (std::size_t i = 0; i < chunks_.size() && i < other.chunks_.size(); ++i) {
      if (chunks_[i] == other.chunks_[i]) ++shared;
    }
    return shared;
  }

 private:
  struct Chunk {
    std::size_t count;
    std::array<T, kLength> items;
  };

  void make_last_private() {
    auto& last = chunks_.back();
    if (last.use_count() > 1) {
      auto copy = std::make_shared_for_overwrite<Chunk>();
      copy->count = last->count;
      std::copy(last->items.begin(), last->items.begin() + static_cast<std::ptrdiff_t>(last->count), copy->items.begin());
      last = std::move(copy);
    }
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace oxu::exchange::encoding
