#pragma once
// Formatting appended to a text under construction.

#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace oxu::trace {

template <typename... Args>
void emit(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace oxu::trace
