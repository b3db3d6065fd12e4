// oxu-schedule-probe [--first-iteration-only] <SNAPSHOT>
//
// Schedules every phase of a snapshot once and prints, per phase, what the
// search did (how many full placements it took, by kind) and a digest of the
// whole scheduled phase: programs, activities, horizons, bases and metrics.
// Two builds that print the same digests produced the same phases byte for
// byte. A developer's tool: the bench's own output stays the reference.

#include <array>
#include <cstdio>
#include <expected>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "oxu/codegen/invariant_checker.hpp"
#include "oxu/codegen/scheduling_pipeline.hpp"
#include "oxu/exchange/events.hpp"
#include "oxu/exchange/result.hpp"
#include "oxu/toolkit/common_args.hpp"
#include "oxu/toolkit/error_report.hpp"
#include "oxu/toolkit/output.hpp"
#include "oxu/toolkit/process_exit.hpp"
#include "oxu/toolkit/snapshot_input.hpp"
#include "phase_digest.hpp"

namespace {

namespace events = oxu::exchange::events;

// Full placements of the phase, by what asked for them.
struct PlacementCounts {
  // count_placements never increments greedy, so each phase reports exactly one greedy placement.
  // The other counters start at zero and grow only with events.
  unsigned greedy = 1;
  unsigned retry = 0;
  unsigned matching_waves = 0;
  unsigned critical = 0;
};

// Receives every event while one phase is scheduled. A retry message adds one retry. A candidate
// message adds one per "heuristic" field: to matching_waves when the field names the
// matching-waves strategy, and to critical for any other value. Every other message is ignored.
void count_placements(const events::Event& event, void* context) {
  auto& counts = *static_cast<PlacementCounts*>(context);
  if (event.message == oxu::codegen::kRetryMessage) {
    ++counts.retry;
    return;
  }
  if (event.message != oxu::codegen::kCandidateMessage) return;
  for (const events::Field& field : event.fields) {
    if (field.name != "heuristic") continue;
    if (std::get<std::string>(field.value) == oxu::codegen::kMatchingWavesStrategy) {
      ++counts.matching_waves;
    } else {
      ++counts.critical;
    }
  }
}

using oxu::toolkit::ToolError;

// The snapshot path, the flag that load_valid_snapshot receives, help and version.
constexpr std::array kArgs{
    oxu::toolkit::kSnapshotArg,
    oxu::toolkit::ArgDeclaration{.id = "first_iteration_only",
                          .long_name = "first-iteration-only",
                          .help = "Ignore sender addresses after the first Repeat iteration, as oxu-tests does with "
                                  "this flag",
                          .kind = oxu::toolkit::ArgKind::Flag},
    oxu::toolkit::kHelpArg,
    oxu::toolkit::kVersionArg,
};

constexpr oxu::toolkit::CommandDeclaration kCommand{
    .name = "oxu-schedule-probe",
    .version = OXU_VERSION,
    .about = "Schedule every phase of a snapshot once and print the placements the search made and a digest of "
             "the scheduled phase",
    .args = kArgs,
};

ToolError phase_error(std::uint32_t phase, const oxu::codegen::ExchangeLoweringError& error) {
  return oxu::toolkit::message_error(fmt::format("phase {}: {}", phase, error.message()));
}

// Loads and validates the snapshot once, then schedules its phases in order and prints one line
// for each. The first phase that fails to schedule or to validate ends the run with its error,
// prefixed with the phase number by phase_error.
std::expected<void, ToolError> probe(const oxu::toolkit::Matches& matches, oxu::toolkit::Output& out) {
  OXU_TRY_ASSIGN(const oxu::codegen::ExchangeScheduleSnapshot snapshot,
                 oxu::toolkit::load_valid_snapshot(*matches.optional_text("snapshot"),
                                                   matches.flag("first_iteration_only")));
  for (const oxu::codegen::ExchangeScheduleProblem& problem : snapshot.phases) {
    PlacementCounts counts;
    // The consumer is installed just for this call and removed before the result is checked. So
    // counts holds only this phase's events, and no event reaches counts after it goes out of
    // scope, even when scheduling fails.
    events::install_consumer(count_placements, &counts);
    auto scheduled = oxu::codegen::schedule_exchange_problem(snapshot.tile_count, problem);
    events::install_consumer(nullptr, nullptr);
    if (!scheduled) return std::unexpected(phase_error(problem.phase, scheduled.error()));
    // The schedule is checked again against its problem before its digest is printed, so a printed
    // digest belongs to a schedule that passed validation.
    if (auto checked = oxu::codegen::validate_exchange_schedule(snapshot.tile_count, problem, *scheduled); !checked) {
      return std::unexpected(phase_error(problem.phase, checked.error()));
    }
    // Destinations are summed over all transfers, so a transfer to three tiles counts three.
    std::size_t destinations = 0;
    for (const auto& transfer : problem.transfers) destinations += transfer.destinations.size();
    // The digest is printed as 16 zero-padded hex digits, so equal digests are also equal as text.
    OXU_TRY(out.print(
        "phase={} transfers={} destinations={} horizonCycles={} endpointLowerBoundCycles={} "
        "greedyPlacements={} retryPlacements={} matchingWavePlacements={} criticalPlacements={} "
        "digest={:016x}\n",
        problem.phase, problem.transfers.size(), destinations, scheduled->horizon_cycles,
        scheduled->endpoint_lower_bound_cycles, counts.greedy, counts.retry, counts.matching_waves, counts.critical,
        oxu::probe::phase_digest(*scheduled)));
  }
  return out.flush();
}

}  // namespace

int main(int argc, char** argv) {
  return oxu::toolkit::run_guarded([&] {
    // Skips the program name. When argc is 0, the range is empty instead of starting past the end.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto matches = oxu::toolkit::read_matches(kCommand, args);
    if (!matches) return oxu::toolkit::exit_from_command_line(matches.error());
    oxu::toolkit::Output out(stdout);
    if (auto outcome = probe(*matches, out); !outcome) return oxu::toolkit::exit_with_error(outcome.error());
    return 0;
  });
}
