#pragma once
// The search for shorter schedules of one phase.
//
// The search first places orders built from scratch, numbered from 1: the
// scheduler's matching-wave order where the phase suits it (point-to-point
// transfers), waves of transfers that share no tile (wave_order.hpp), and
// the scheduler's critical-neighbourhood repair of the production schedule.
// The best of these and the production order is where every chain starts.
//
// Then a set of independent chains. Chain j takes up to kChainLength steps
// of late acceptance.
// A step either moves one transfer near the current schedule's critical
// chain (ahead to be placed sooner, or back to make room) or, now and then,
// proposes the scheduler's critical-neighbourhood repair of the current
// schedule; it places the new order exactly as the neighbourhood
// improvement places a candidate (in order, its programs finished), and
// accepts it when its horizon is no longer than the current one or than the
// current one a few steps ago. Every placement is a candidate, numbered
// j·kChainLength + step + 1.
//
// Alignment validation is deferred, as the neighbourhood improvement
// places candidates, unless the production schedule itself needed the
// scheduler's validating retry: in such a phase nearly every deferred
// placement fails on instruction alignment, so candidates are placed the
// way the retry places the greedy schedule, validating every offset.
//
// A chain's random choices come from the seed and its own number, and it
// sees nothing of the other chains, so its candidates are fixed by the seed.
// Workers take chains in number order; the best candidate is the shortest,
// ties going to the lower number. With a candidate budget and no time
// limit the result is therefore the same for any number of workers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "oxu/codegen/lowering_error.hpp"
#include "oxu/codegen/prepared_phase.hpp"
#include "oxu/codegen/snapshot.hpp"

namespace oxu::explore {

inline constexpr std::size_t kChainLength = 64;
// Workers beyond this many are not started. The workers share one prepared
// phase, but each still holds a few schedules of the phase of its own (the
// chain's current one and its candidate, each as large as the phase's
// programs), and more threads than cores only add those.
inline constexpr std::size_t kMaxJobs = 64;
// A time limit this long or longer (about 30 years) is no limit.
inline constexpr std::chrono::duration<double> kUnlimitedTime{1e9};
inline constexpr std::string_view kProductionStrategy = "production";
inline constexpr std::string_view kLateAcceptanceStrategy = "late-acceptance";
inline constexpr std::string_view kCriticalNeighborhoodStrategy = "critical-neighborhood";
inline constexpr std::string_view kMatchingWavesStrategy = "matching-waves";
inline constexpr std::string_view kTileWavesStrategy = "tile-waves";

struct SearchSettings {
  std::optional<std::chrono::duration<double>> seconds{};  // wall time of the search
  std::optional<std::size_t> candidates{};  // placements of the search
  std::size_t jobs = 1;  // at most kMaxJobs run
  std::uint64_t seed = 0;
};

struct ExploredOrder {
  std::uint32_t horizon = 0;
  std::vector<std::size_t> order;
  std::string_view strategy = kProductionStrategy;
  std::size_t index = 0;  // the candidate's number; 0 for the production order
  // How the order is placed: as the production schedule was (see above).
  codegen::AlignmentValidation validation = codegen::AlignmentValidation::Deferred;
};

// What the search's workers have done so far, for a progress display.
struct SearchProgress {
  std::size_t candidates = 0;
  std::uint32_t best_horizon = 0;
};

struct SearchOutcome {
  ExploredOrder best;      // the production order when nothing shorter was found
  std::size_t candidates;  // placements made
  double seconds;
};

// Searches from the production schedule's order and horizon. The workers
// share `prepared`, read-only. `progress`, when given, is called now and
// then from the calling thread while the workers run.
[[nodiscard]] std::expected<SearchOutcome, codegen::ExchangeLoweringError> search_phase(
    const codegen::PreparedPhase& prepared, const ExploredOrder& production, const SearchSettings& settings,
    const std::function<void(const SearchProgress&)>& progress = {});

}  // namespace oxu::explore
