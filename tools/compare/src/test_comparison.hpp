#pragma once
// Two texts of oxu-tests output read and compared, for the tests; a text
// that does not read, or a comparison that fails, fails the test.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "comparison.hpp"
#include "run_reader.hpp"

namespace oxu::compare::testing_lines {

inline Comparison compare_texts(const std::string& baseline, const std::string& current) {
  auto before = read_run_text("base.txt", baseline);
  auto after = read_run_text("cur.txt", current);
  EXPECT_TRUE(before && after) << (before ? "" : before.error().message) << (after ? "" : after.error().message);
  if (!before || !after) return {};
  auto comparison = compare_runs(*before, *after);
  EXPECT_TRUE(comparison.has_value());
  return comparison ? std::move(*comparison) : Comparison{};
}

}  // namespace oxu::compare::testing_lines
