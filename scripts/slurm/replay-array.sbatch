#!/usr/bin/env bash
# A Slurm job array that replays a planned corpus: array task ID of COUNT
# replays the snapshots whose number is ID modulo COUNT, with one GNU
# parallel job per CPU given to the task, into the shared directory DIR.
#
#   scripts/replay-corpus --plan-only --out DIR [--bench PATH] SNAPSHOT_OR_DIR... [-- BENCH OPTIONS]
#   sbatch --array=0-7 --cpus-per-task=4 scripts/slurm/replay-array.sbatch DIR
#   scripts/replay-corpus --merge DIR        # after the array has finished
#
# DIR, the snapshots, the bench and this checkout's scripts (their paths are
# in DIR/settings) must be visible at the same paths on every node. A task that is run again (a
# requeue, or sbatch once more) resumes its shard.
#SBATCH --job-name=oxu-replay
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --output=oxu-replay-%A_%a.log
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: sbatch --array=0-N replay-array.sbatch DIR" >&2; exit 2; }
: "${SLURM_ARRAY_TASK_ID:?not running as a Slurm array task}"
count=${SLURM_ARRAY_TASK_COUNT:?not running as a Slurm array task}
# Shards are numbered from the array's first index (a contiguous range).
shard=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
# sbatch runs a copy of this script; the plan names the replay script.
replay=$(awk -F'\t' '$1 == "replay" { print $2 }' "$1/settings")
[ -x "$replay" ] || { echo "replay-array: $1 holds no corpus plan (run replay-corpus --plan-only)" >&2; exit 2; }
exec "$replay" --shard "$shard/$count" --jobs "${SLURM_CPUS_PER_TASK:-1}" --out "$1"
