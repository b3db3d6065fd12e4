# shellcheck shell=bash
# The bench that every job runs, sourced by scripts/replay-corpus: which one
# (--bench, or this checkout's release build, built when missing) and
# whether it takes the options given for it.
#
# Reads bench (a path, or empty for the default), bench_options, scratch and
# root (set by the script that sources it); resolve_bench makes bench an
# absolute path.
# shellcheck disable=SC2154

resolve_bench() {
  if [ -z "$bench" ]; then
    bench=$root/build/release/bench/oxu-tests
    if [ ! -x "$bench" ]; then
      "$root/scripts/setup"
      (cd "$root" && cmake --preset release > /dev/null && cmake --build --preset release --target oxu-tests > /dev/null)
    fi
  fi
  check_bench_file
  bench=$(realpath "$bench")
}

check_bench_file() {
  [ -e "$bench" ] || fail "open $bench" "$(os_cause stat "$bench")"
  [ -f "$bench" ] && [ -x "$bench" ] || fail "the bench $bench is not an executable file"
}

# The bench runs once with the options on a path that does not exist, in a
# fresh directory: options it accepts end in its "Error: open PATH" report
# (status 1). Anything else is the bench's own verdict on the options, shown
# as it is, with its status (2 for a command-line error, 1 otherwise).
check_bench_options() {
  check_bench_file
  local option
  for option in "${bench_options[@]}"; do
    [[ "$option" != *$'\n'* ]] || fail "a line feed in a bench option is not supported: $option"
    # Every job would write the same file (on a host, one that never comes
    # back); each job's output is kept in DIR/runs/ instead.
    case "$option" in
      -o | -o* | --output | --output=*)
        fail "an output file in the bench options is not supported: every job would write it; each job's output is kept in $out/runs/" ;;
    esac
  done
  local fresh=$scratch/probe status=0
  mkdir "$fresh"
  local probe=$fresh/no-snapshot.json
  "$bench" "$probe" "${bench_options[@]}" < /dev/null > "$scratch/probe.output" 2>&1 || status=$?
  rm -rf "$fresh"
  [ "$status" -ne 1 ] || [ "$(head -n 1 "$scratch/probe.output")" != "Error: open $probe" ] || return 0
  if [ "$status" -eq 0 ]; then
    fail "the bench options must not ask for help or version (the bench printed them and ran nothing):$(printf ' %s' "${bench_options[@]}")"
  fi
  cat "$scratch/probe.output" >&2
  [ "$status" -eq 2 ] && exit 2
  exit 1
}
