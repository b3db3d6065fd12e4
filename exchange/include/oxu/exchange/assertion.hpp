#pragma once
// Internal assertions: consistency checks that no input can fail. A failed
// one is a fault of the program, not of its input, so it ends the process
// at once with its message on standard error; it is never an error value.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace oxu {

[[noreturn, gnu::cold]] inline void internal_assertion_failed(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

// Ends the process with `message` unless `condition` holds. The message
// says what must hold ("access start is a boundary").
inline void internal_assert(bool condition, std::string_view message) {
  if (!condition) [[unlikely]]
    internal_assertion_failed(message);
}

}  // namespace oxu
