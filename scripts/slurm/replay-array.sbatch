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
# in DIR/settings) must be visible at the same paths on every node. A task
# whose node fails is requeued (--requeue); a task that is run again (a
# requeue, or sbatch once more) resumes its shard without running a finished
# snapshot again; with --retry-failed it also runs its failed snapshots
# again. --merge names the shards that never ran.
#SBATCH --job-name=oxu-replay
#SBATCH --requeue
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --output=oxu-replay-%A_%a.log
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
program="replay-array.sbatch"
usage_line="Usage: $program [OPTIONS] <DIR>"

# The checkout's scripts: this script's folder's parent when it runs from
# the checkout. Slurm, though, runs a copy of this script from its spool
# directory; the copy finds them the way it finds the replay script, through
# the plan: DIR/settings names the replay script, which lies beside them.
scripts=$(dirname "$(realpath "$0")")/..
if [ ! -f "$scripts/corpus/face.sh" ]; then
  for word in "$@"; do
    [ -f "$word/settings" ] || continue
    replay=$(awk -F'\t' '$1 == "replay" { print $2 }' "$word/settings" 2> /dev/null) || continue
    scripts=$(dirname "$replay")
    break
  done
  if [ ! -f "$scripts/corpus/face.sh" ]; then
    printf 'Error: %s\n' "no argument names a planned corpus directory (plan one with replay-corpus --plan-only --out DIR); a copy of $program, as Slurm runs, finds the checkout's scripts through the plan" >&2
    exit 1
  fi
fi
root=$(cd "$scripts/.." && pwd)
# shellcheck source=../corpus/face.sh
source "$scripts/corpus/face.sh"

print_help() {
  printf '%s\n\n%s\n' \
    "Replay one shard of a planned corpus as a task of a Slurm job array (submit it with sbatch --array=0-N)" \
    "$usage_line"
  help_section Arguments \
    "  <DIR>|The run's directory, planned with replay-corpus --plan-only"
  help_section Options \
    "      --retry-failed|Run the shard's failed snapshots again as well" \
    "  -h, --help|Print help" \
    "  -V, --version|Print version"
}

dir=""
retry=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) print_help; exit 0 ;;
    -V | --version) print_version ;;
    --retry-failed)
      [ ${#retry[@]} -eq 0 ] || usage_error "the argument '--retry-failed' cannot be used multiple times"
      retry=(--retry-failed)
      ;;
    --)
      shift
      for word in "$@"; do
        [ -z "$dir" ] || usage_error "unexpected argument '$word' found"
        dir=$word
      done
      break
      ;;
    --retry-failed=* | --help=* | --version=*)
      usage_error "unexpected value '${1#*=}' for '${1%%=*}' found; no more were expected"
      ;;
    --*) usage_error "unexpected argument '${1%%=*}' found" ;;
    -?*)
      # Short options: -h and -V, both acting at once; "-hV" is "-h".
      case "${1:1:1}" in
        h) print_help; exit 0 ;;
        V) print_version ;;
        *) usage_error "unexpected argument '${1:0:2}' found" ;;
      esac
      ;;
    *) [ -z "$dir" ] || usage_error "unexpected argument '$1' found"; dir=$1 ;;
  esac
  shift
done
[ -n "$dir" ] || usage_error "the following required arguments were not provided:
  <DIR>"

[ -n "${SLURM_ARRAY_TASK_ID:-}" ] && [ -n "${SLURM_ARRAY_TASK_COUNT:-}" ] ||
  fail "not running as a task of a Slurm job array (submit it with sbatch --array=0-N $program DIR)"
count=$SLURM_ARRAY_TASK_COUNT
# Shards are numbered from the array's first index (a contiguous range).
shard=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
# The plan names the replay script (a copy of this script has no checkout
# beside it).
[ -f "$dir/settings" ] || fail "$dir holds no corpus plan (plan it with replay-corpus --plan-only --out $dir)" \
  "open $dir/settings" "$(os_cause open "$dir/settings")"
replay=$(awk -F'\t' '$1 == "replay" { print $2 }' "$dir/settings")
[ -x "$replay" ] || fail "the replay script named in $dir/settings is not an executable file: $replay"
exec "$replay" --shard "$shard/$count" "${retry[@]+"${retry[@]}"}" --jobs "${SLURM_CPUS_PER_TASK:-1}" --out "$dir"
