// Arbitrary bytes as one small, valid exchange phase, scheduled twice and
// checked.
//
// A scheduling error is an accepted outcome. A phase that schedules must pass
// the invariant checker, and a second run must give the same output; either
// failure prints the snapshot and aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "oxu/codegen/invariant_checker.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/testing/phase_from_bytes.hpp"
#include "snapshot_writer.hpp"

namespace {

using oxu::codegen::ExchangeScheduleProblem;
using oxu::codegen::ExchangeScheduleSnapshot;

[[noreturn]] void fail(std::string_view what, const ExchangeScheduleSnapshot& snapshot) {
  fmt::print(stderr, "schedule_fuzz: {}\nsnapshot:\n{}", what, oxu::snapshot_gen::write_snapshot_json(snapshot));
  std::fflush(stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ExchangeScheduleSnapshot snapshot = oxu::testing::snapshot_from_bytes(std::span(data, size));
  if (!snapshot.validate()) return 0;
  const ExchangeScheduleProblem& problem = snapshot.phases.front();

  const auto first = oxu::codegen::schedule_exchange_problem(snapshot.tile_count, problem);
  const auto second = oxu::codegen::schedule_exchange_problem(snapshot.tile_count, problem);
  if (first.has_value() != second.has_value()) fail("two runs disagree on whether the phase schedules", snapshot);
  if (!first) {
    if (!(first.error() == second.error())) {
      fail(fmt::format("two runs fail differently: {} / {}", first.error().message(), second.error().message()),
           snapshot);
    }
    return 0;
  }

  if (const auto checked = oxu::codegen::validate_exchange_schedule(snapshot.tile_count, problem, *first); !checked) {
    fail(fmt::format("scheduled phase fails the invariant checker: {}", checked.error().message()), snapshot);
  }
  if (const auto field = oxu::codegen::first_output_difference(*first, *second)) {
    fail(fmt::format("two runs give different {}", *field), snapshot);
  }
  return 0;
}
