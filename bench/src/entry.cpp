/*
 * Drives one bench run. It rejects zero iterations, loads and validates the snapshot, selects the
 * phases and prints a header line. Then it replays each selected phase through replay_phase and
 * ends with the total wall time. OXU_TRY ends the run at the first failing step, and lines already
 * flushed stay printed.
 */
#include "entry.hpp"

#include <chrono>

#include "oxu/exchange/result.hpp"
#include "phase_replay.hpp"
#include "oxu/toolkit/snapshot_input.hpp"

namespace oxu::bench {

using codegen::ExchangeScheduleProblem;
using codegen::ExchangeScheduleSnapshot;
using toolkit::message_error;
using toolkit::SelectedPhases;

std::expected<void, toolkit::ToolError> run_bench(const Arguments& arguments, toolkit::Output& out) {
  // Checked before the snapshot is loaded, so a bad count fails without reading any file. With
  // zero iterations, replay_phase would print no metrics line.
  if (arguments.iterations == 0) return std::unexpected(message_error("--iterations must be nonzero"));
  OXU_TRY_ASSIGN(const ExchangeScheduleSnapshot snapshot,
                 toolkit::load_valid_snapshot(arguments.snapshot, arguments.first_iteration_only));
  OXU_TRY_ASSIGN(const SelectedPhases selected, toolkit::select_phases(snapshot, arguments.phases));

  // Each finished line is flushed at once, outside every timed region, so
  // that an interrupted run keeps the lines it has printed whole.
  OXU_TRY(out.print("snapshot={} tiles={} phases={} warmup={} iterations={} repeatAware={}\n",
                    arguments.snapshot.native(), snapshot.tile_count, selected.size(), arguments.warmup,
                    arguments.iterations, !arguments.first_iteration_only));
  OXU_TRY(out.flush());
  // totalMs covers every phase including warm-up runs, tile dumps and output writes, unlike the
  // per-phase timings.
  const auto started = std::chrono::steady_clock::now();
  for (const ExchangeScheduleProblem& phase : selected) {
    OXU_TRY(replay_phase(snapshot.tile_count, phase, arguments, out));
  }
  OXU_TRY(out.print("totalMs={:.3f}\n", duration_milliseconds(std::chrono::steady_clock::now() - started)));
  return out.flush();
}

}  // namespace oxu::bench
