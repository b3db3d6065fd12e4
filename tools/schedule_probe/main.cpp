// oxu-schedule-probe SNAPSHOT [--first-iteration-only]
//
// Schedules every phase of a snapshot once and prints, per phase, what the
// search did (how many full placements it took, by kind) and a digest of the
// whole scheduled phase: programs, activities, horizons, bases and metrics.
// Two builds that print the same digests produced the same phases byte for
// byte. A developer's tool: the bench's own output stays the reference.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "oxu/codegen/invariant_checker.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/codegen/snapshot_reader.hpp"
#include "oxu/exchange/events.hpp"
#include "phase_digest.hpp"

namespace {

namespace events = oxu::exchange::events;

// Full placements of the phase, by what asked for them.
struct PlacementCounts {
  unsigned greedy = 1;
  unsigned retry = 0;
  unsigned matching_waves = 0;
  unsigned critical = 0;
};

void count_placements(const events::Event& event, void* context) {
  auto& counts = *static_cast<PlacementCounts*>(context);
  if (event.message == "retrying exchange schedule with incremental instruction-alignment validation") {
    ++counts.retry;
    return;
  }
  if (event.message != "materialized candidate order") return;
  for (const events::Field& field : event.fields) {
    if (field.name != "heuristic") continue;
    if (std::get<std::string>(field.value) == "matching-waves") {
      ++counts.matching_waves;
    } else {
      ++counts.critical;
    }
  }
}

int fail(std::string_view message) {
  fmt::print(stderr, "Error: {}\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  bool first_iteration_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--first-iteration-only") {
      first_iteration_only = true;
    } else if (path == nullptr && !argument.starts_with("--")) {
      path = argv[i];
    } else {
      fmt::print(stderr, "usage: oxu-schedule-probe SNAPSHOT [--first-iteration-only]\n");
      return 2;
    }
  }
  if (path == nullptr) {
    fmt::print(stderr, "usage: oxu-schedule-probe SNAPSHOT [--first-iteration-only]\n");
    return 2;
  }

  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  auto snapshot = oxu::codegen::read_snapshot_fd(fd);
  ::close(fd);
  if (!snapshot) return fail(fmt::format("parse {}: {}", path, snapshot.error().display()));
  if (auto valid = snapshot->validate(); !valid) return fail(valid.error().message());
  if (first_iteration_only) snapshot->keep_first_iterations();

  for (const oxu::codegen::ExchangeScheduleProblem& problem : snapshot->phases) {
    PlacementCounts counts;
    events::install_consumer(count_placements, &counts);
    auto scheduled = oxu::codegen::schedule_exchange_problem(snapshot->tile_count, problem);
    events::install_consumer(nullptr, nullptr);
    if (!scheduled) return fail(fmt::format("phase {}: {}", problem.phase, scheduled.error().message()));
    if (auto checked = oxu::codegen::validate_exchange_schedule(snapshot->tile_count, problem, *scheduled); !checked) {
      return fail(fmt::format("phase {}: {}", problem.phase, checked.error().message()));
    }
    std::size_t destinations = 0;
    for (const auto& transfer : problem.transfers) destinations += transfer.destinations.size();
    fmt::print(
        "phase={} transfers={} destinations={} horizonCycles={} endpointLowerBoundCycles={} "
        "greedyPlacements={} retryPlacements={} matchingWavePlacements={} criticalPlacements={} "
        "digest={:016x}\n",
        problem.phase, problem.transfers.size(), destinations, scheduled->horizon_cycles,
        scheduled->endpoint_lower_bound_cycles, counts.greedy, counts.retry, counts.matching_waves, counts.critical,
        oxu::probe::phase_digest(*scheduled));
  }
  return 0;
}
