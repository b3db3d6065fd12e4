#pragma once
// ScratchSlot: working storage that belongs to one object and is never
// shared or carried over.
//
// An object keeps in it what it reuses from one call to the next for its
// capacity alone (buffers, copies it works on, a memo of its last answer
// that checks what it was made for). Copying or moving the owner gives the
// new owner an empty slot, and assigning to an owner keeps the slot it has:
// nothing in a slot is ever part of the owner's value. The slot fills on
// first use, also in a const member function, which is the one place where
// such a function may write.

#include <memory>

namespace oxu::exchange {

template <typename T>
class ScratchSlot {
 public:
  ScratchSlot() = default;
  ScratchSlot(const ScratchSlot& /*other*/) noexcept {}
  ScratchSlot(ScratchSlot&& /*other*/) noexcept {}
  ScratchSlot& operator=(const ScratchSlot& /*other*/) noexcept { return *this; }
  ScratchSlot& operator=(ScratchSlot&& /*other*/) noexcept { return *this; }
  ~ScratchSlot() = default;

  [[nodiscard]] T& get() const {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }

 private:
  mutable std::unique_ptr<T> value_;
};

}  // namespace oxu::exchange
