#include "chain_search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "oxu/codegen/order_placement.hpp"
#include "oxu/codegen/order/critical_neighborhood_order.hpp"
#include "oxu/codegen/order/matching_wave_order.hpp"
#include "oxu/exchange/result.hpp"
#include "chain_random.hpp"
#include "placement_order.hpp"
#include "wave_order.hpp"

namespace oxu::explore {
namespace {

using Clock = std::chrono::steady_clock;
using codegen::ExchangeLoweringError;

// Steps a chain looks back: a candidate no longer than the chain's horizon
// that many steps ago is accepted.
constexpr std::size_t kAcceptanceHistory = 8;
// A short move shifts a transfer by at most this many positions.
constexpr std::size_t kShortMove = 32;
// A step repairs the current schedule (once per accepted schedule) with
// odds of one in this many.
constexpr std::size_t kRepairOdds = 4;
// A move picks any transfer, not one near the critical chain, with odds of
// one in this many.
constexpr std::size_t kAnyTransferOdds = 8;
// An odd chain starts with up to this many moves of any transfers.
constexpr std::size_t kJumpMoves = 4;

// The transfers a move may pick: the critical chain of the schedule and its
// neighbours on every tile (the neighbourhood the scheduler's repair
// reorders), in index order.
std::vector<std::size_t> movable_transfers(const codegen::PhaseContext& context,
                                           const codegen::MaterializedSchedule& schedule) {
  const std::vector<bool> near =
      codegen::order::critical_neighborhood(context.pending, context.tile_count, schedule);
  std::vector<std::size_t> transfers;
  for (std::size_t t = 0; t < near.size(); ++t) {
    if (near[t]) transfers.push_back(t);
  }
  return transfers;
}

// One move of a chain: a transfer near the critical chain (or, one time in
// kAnyTransferOdds, any transfer, so that a chain can leave the
// neighbourhood) goes ahead (three times in four) or back, by a few
// positions or anywhere it may go (a transfer that cannot go that way stays
// where it is). `critical` must not be empty.
void random_move(PlacementOrder& order, std::span<const std::size_t> critical, ChainRandom& random) {
  const std::size_t transfer = random.below(kAnyTransferOdds) == 0 ? random.below(order.transfers().size())
                                                                   : critical[random.below(critical.size())];
  const std::size_t from = order.position(transfer);
  const bool ahead = random.below(4) != 0;
  const bool short_move = random.below(2) == 0;
  if (ahead) {
    const std::size_t earliest = order.earliest(transfer);
    if (earliest == from) return;
    const std::size_t span = short_move ? std::min(kShortMove, from - earliest) : from - earliest;
    order.move(transfer, from - 1 - random.below(span));
  } else {
    const std::size_t latest = order.latest(transfer);
    if (latest == from) return;
    const std::size_t span = short_move ? std::min(kShortMove, latest - from) : latest - from;
    order.move(transfer, from + 1 + random.below(span));
  }
}

// The state the workers share: the next chain to run, the budget, and the
// candidates placed so far.
struct SharedSearch {
  const SearchSettings& settings;
  Clock::time_point deadline;
  bool timed;
  std::atomic<std::size_t> next_chain{0};
  std::atomic<std::size_t> placed{0};
  std::atomic<std::uint32_t> best_horizon;
  std::atomic<bool> out_of_time{false};
  std::size_t start_candidates = 0;  // numbered before the chains'

  [[nodiscard]] bool time_left() {
    if (!timed) return true;
    if (out_of_time.load(std::memory_order_relaxed)) return false;
    if (Clock::now() < deadline) return true;
    out_of_time.store(true, std::memory_order_relaxed);
    return false;
  }

  [[nodiscard]] std::size_t chain_length(std::size_t chain) const {
    if (!settings.candidates) return kChainLength;
    const std::size_t first = start_candidates + chain * kChainLength;
    return first >= *settings.candidates ? 0 : std::min(kChainLength, *settings.candidates - first);
  }

  [[nodiscard]] bool budget_left() {
    return (!settings.candidates || placed.load() < *settings.candidates) && time_left();
  }
};

// The better of two results: the shorter, ties to the lower candidate number
// (the production order counts as number 0 and wins every tie).
bool better(const ExploredOrder& a, const ExploredOrder& b) {
  if (a.horizon != b.horizon) return a.horizon < b.horizon;
  return a.index < b.index;
}

// Runs chains until the budget is spent; returns the worker's best.
// Chains start from `start`, the best order known before they run.
std::expected<ExploredOrder, ExchangeLoweringError> run_worker(const codegen::PhaseContext& context,
                                                                const ExploredOrder& start_order,
                                                                SharedSearch& shared) {
  const codegen::AlignmentValidation validation = start_order.validation;
  auto start = codegen::materialize_schedule_order(context, start_order.order, validation);
  if (!start) return std::unexpected(start.error());

  ExploredOrder best = start_order;
  for (;;) {
    const std::size_t chain = shared.next_chain.fetch_add(1);
    const std::size_t length = shared.chain_length(chain);
    if (length == 0 || !shared.time_left()) break;
    ChainRandom random(shared.settings.seed, chain);
    codegen::MaterializedSchedule current = *start;
    PlacementOrder order(start_order.order, *context.dependencies);
    std::vector<std::size_t> movable = movable_transfers(context, current);
    std::array<std::uint32_t, kAcceptanceHistory> history;
    history.fill(current.horizon);
    // The production schedule's repair is a constructed candidate, placed
    // before the chains: no chain starting there proposes it again.
    bool repaired = start_order.index == 0;  // the current schedule's repair has been placed
    for (std::size_t step = 0; step < length && shared.time_left(); ++step) {
      // Odd chains first jump away from the start: a few moves of any
      // transfers, accepted whatever they give. Then a fresh schedule's
      // repair, now and then; else a random move.
      const bool jump = step == 0 && chain % 2 == 1;
      const bool repair = !jump && !repaired && random.below(kRepairOdds) == 0;
      std::vector<std::size_t> proposal;
      if (jump) {
        PlacementOrder moved = order;
        const std::span<const std::size_t> everything = moved.transfers();
        const std::vector<std::size_t> all(everything.begin(), everything.end());
        for (std::size_t m = 1 + random.below(kJumpMoves); m > 0; --m) random_move(moved, all, random);
        proposal.assign(moved.transfers().begin(), moved.transfers().end());
      } else if (repair) {
        proposal = codegen::order::critical_neighborhood_order(context.pending, context.tile_count, current,
                                                               context.dependencies);
        repaired = true;
      } else if (!movable.empty()) {
        PlacementOrder moved = order;
        random_move(moved, movable, random);
        proposal.assign(moved.transfers().begin(), moved.transfers().end());
      } else {
        break;
      }
      auto candidate = codegen::materialize_schedule_order(context, proposal, validation);
      shared.placed.fetch_add(1, std::memory_order_relaxed);
      if (!candidate) continue;
      const std::uint32_t horizon = candidate->horizon;
      ExploredOrder found{horizon, {}, repair ? kCriticalNeighborhoodStrategy : kLateAcceptanceStrategy,
                          shared.start_candidates + chain * kChainLength + step + 1, validation};
      if (better(found, best)) {
        found.order = candidate->order;
        best = std::move(found);
        std::uint32_t seen = shared.best_horizon.load();
        while (horizon < seen && !shared.best_horizon.compare_exchange_weak(seen, horizon)) {
        }
      }
      std::uint32_t& remembered = history[step % kAcceptanceHistory];
      if (jump || horizon <= current.horizon || horizon <= remembered) {
        order = PlacementOrder(std::move(proposal), *context.dependencies);
        current = std::move(*candidate);
        movable = movable_transfers(context, current);
        repaired = false;
      }
      remembered = jump ? current.horizon : std::min(remembered, current.horizon);
      if (jump) history.fill(current.horizon);
    }
  }
  return best;
}

}  // namespace

std::expected<SearchOutcome, ExchangeLoweringError> search_phase(
    const codegen::PreparedPhase& prepared, const ExploredOrder& production, const SearchSettings& settings,
    const std::function<void(const SearchProgress&)>& progress) {
  const Clock::time_point started = Clock::now();
  // A time limit beyond what the clock can count (decades) is no limit.
  const bool timed = settings.seconds && *settings.seconds < kUnlimitedTime;
  SharedSearch shared{.settings = settings,
                      .deadline = timed ? started + std::chrono::duration_cast<Clock::duration>(*settings.seconds)
                                        : Clock::time_point::max(),
                      .timed = timed,
                      .best_horizon = production.horizon};
  // The constructed starts, numbered 1, 2, ... in this order.
  const codegen::PhaseContext context = prepared.context();
  ExploredOrder start = production;
  {
    std::vector<std::pair<std::string_view, std::vector<std::size_t>>> starts;
    if (auto matched = codegen::order::point_to_point_matching_wave_order(context.pending, context.tile_count,
                                                                          production.order, context.dependencies)) {
      starts.emplace_back(kMatchingWavesStrategy, std::move(*matched));
    }
    starts.emplace_back(kTileWavesStrategy, wave_order(context.pending, context.tile_count, *context.dependencies));
    // The scheduler's repair of the production schedule, placed the way the
    // search places candidates (it may need the validating placement).
    if (auto placed = codegen::materialize_schedule_order(context, production.order, production.validation)) {
      starts.emplace_back(kCriticalNeighborhoodStrategy,
                          codegen::order::critical_neighborhood_order(context.pending, context.tile_count, *placed,
                                                                      context.dependencies));
    }
    shared.start_candidates = starts.size();
    for (std::size_t i = 0; i < starts.size() && shared.budget_left(); ++i) {
      auto placed = codegen::materialize_schedule_order(context, starts[i].second, production.validation);
      shared.placed.fetch_add(1);
      if (!placed) continue;
      ExploredOrder found{placed->horizon, std::move(starts[i].second), starts[i].first, i + 1, production.validation};
      if (better(found, start)) start = std::move(found);
    }
    shared.best_horizon = start.horizon;
  }

  const std::size_t jobs = std::clamp<std::size_t>(settings.jobs, 1, kMaxJobs);
  std::vector<std::expected<ExploredOrder, ExchangeLoweringError>> results(jobs, start);
  std::atomic<std::size_t> running{jobs};
  // What escaped a worker (memory that ran out): ending the thread with it
  // would end the process, so it is handed to this thread once all have
  // joined, and travels on to the tool's main.
  std::vector<std::exception_ptr> escaped(jobs);
  {
    std::vector<std::jthread> workers;
    workers.reserve(jobs);
    for (std::size_t w = 0; w < jobs; ++w) {
      workers.emplace_back([&, w] {
        try {
          results[w] = run_worker(context, start, shared);
        } catch (...) {
          escaped[w] = std::current_exception();
        }
        running.fetch_sub(1);
      });
    }
    while (progress && running.load() != 0) {
      progress(SearchProgress{shared.placed.load(), shared.best_horizon.load()});
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  for (const std::exception_ptr& failure : escaped) {
    if (failure) std::rethrow_exception(failure);
  }
  ExploredOrder best = start;
  for (auto& result : results) {
    if (!result) return std::unexpected(result.error());
    if (better(*result, best)) best = std::move(*result);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return SearchOutcome{std::move(best), shared.placed.load(), seconds};
}

}  // namespace oxu::explore
