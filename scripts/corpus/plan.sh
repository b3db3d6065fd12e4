# shellcheck shell=bash
# The plan of a corpus run, sourced by scripts/replay-corpus: DIR/list and
# DIR/settings.
#
# Keys. A directory stands for every *.json file below it, a file for
# itself. Each snapshot is named by its key: the last component of its root
# (the directory or file named on the command line, made absolute) and its
# path below that root, so `corpus`, `./corpus` and `/abs/corpus` all give
# `corpus/x.json`. Two snapshots with the same key are refused.
#
# The snapshots, sorted by key, are numbered from 0 and listed in DIR/list
# (number, key, absolute directory, file name; tab-separated); DIR/settings
# holds the bench, this checkout's replay-corpus (the array script runs it)
# and the bench's options. Nothing is written into DIR before the plan
# stands and the bench has taken its options (bench.sh). A run into a DIR
# that holds a plan needs the same plan.
#
# Reads the snapshots named (inputs), the run's directory (out), scratch and
# root (set by the script that sources it); sets bench and bench_options.
# The awk program below is single-quoted on purpose.
# shellcheck disable=SC2154,SC2016

# A path that a tab-separated, line-based plan can hold.
check_plain_path() {
  [[ "$1" != *$'\t'* && "$1" != *$'\n'* ]] || fail "a tab or line feed in a snapshot path is not supported: $1"
}

# Every snapshot of the arguments as "key<TAB>directory<TAB>file<TAB>path as
# given", one per line, unsorted.
collect_snapshots() {
  local input absolute name path relative
  for input in "${inputs[@]}"; do
    check_plain_path "$input"
    if [ -d "$input" ]; then
      absolute=$(CDPATH='' cd -- "$input" 2> /dev/null && pwd) || fail "open $input" "$(os_cause chdir "$input")"
      name=${absolute##*/}
      local listed=$scratch/listed
      if ! find "$absolute" -type f -name '*.json' -print0 > "$listed" 2> "$listed.errors"; then
        fail "list the snapshots below $input" "$(head -n 1 "$listed.errors")"
      fi
      while IFS= read -r -d '' path; do
        check_plain_path "$path"
        relative=${path#"$absolute"/}
        printf '%s\t%s\t%s\t%s\n' "${name:+$name/}$relative" "${path%/*}" "${path##*/}" "${input%/}/$relative"
      done < "$listed"
    elif [ -f "$input" ]; then
      local directory=.
      [[ "$input" != */* ]] || directory=${input%/*}
      absolute=$(CDPATH='' cd -- "${directory:-/}" 2> /dev/null && pwd) ||
        fail "open $input" "$(os_cause chdir "${directory:-/}")"
      name=${input##*/}
      printf '%s\t%s\t%s\t%s\n' "$name" "$absolute" "$name" "$input"
    elif [ -e "$input" ]; then
      fail "$input is neither a snapshot file nor a directory"
    else
      fail "open $input" "$(os_cause stat "$input")"
    fi
  done
}

# plan_rows FILE: the collected snapshots sorted by key, repeats of the same
# file under the same key dropped, two files under one key refused, and one
# file under two keys (roots that overlap, such as corpus and corpus/sub)
# refused too: it would run twice and count twice.
plan_rows() {
  local rows=$1 clash
  collect_snapshots > "$scratch/collected"
  LC_ALL=C sort -t$'\t' -k1,1 -k2,3 -u "$scratch/collected" > "$rows"
  clash=$(awk -F'\t' '
    $1 == key && ($2 != directory || $3 != file) { print key "\t" given "\t" $4; exit }
    { key = $1; directory = $2; file = $3; given = $4 }' "$rows")
  if [ -n "$clash" ]; then
    IFS=$'\t' read -r key first second <<< "$clash"
    fail "two snapshots have the key $key: $first and $second (name their directories differently)"
  fi
  clash=$(LC_ALL=C sort -t$'\t' -k2,3 -k1,1 "$rows" | awk -F'\t' '
    $2 == directory && $3 == file { print given "\t" key "\t" $1; exit }
    { key = $1; directory = $2; file = $3; given = $4 }')
  if [ -n "$clash" ]; then
    IFS=$'\t' read -r given first second <<< "$clash"
    fail "snapshot $given is named twice, as $first and $second (name each snapshot under one root only)"
  fi
  [ -s "$rows" ] || fail "no *.json snapshots found in ${inputs[*]}"
}

# make_dir DIR: creates DIR and its missing parents.
make_dir() {
  mkdir -p -- "$1" 2> /dev/null || fail "create $1" "$(os_cause mkdir "$1")"
}

# write_plan: the plan of the snapshots named, written into DIR, or checked
# against the one DIR holds.
write_plan() {
  local rows=$scratch/rows list=$scratch/list settings=$scratch/settings
  plan_rows "$rows"
  resolve_bench
  check_bench_options
  awk -F'\t' '{ printf "%06d\t%s\t%s\t%s\n", NR - 1, $1, $2, $3 }' "$rows" > "$list"
  {
    printf 'bench\t%s\n' "$bench"
    printf 'replay\t%s\n' "$root/scripts/replay-corpus"
    [ ${#bench_options[@]} -eq 0 ] || printf 'option\t%s\n' "${bench_options[@]}"
  } > "$settings"
  if [ -e "$out/list" ]; then
    if ! cmp -s "$list" "$out/list" || ! cmp -s "$settings" "$out/settings"; then
      fail "$out holds another corpus run (other snapshots, bench or options); choose another --out or remove it"
    fi
  else
    make_dir "$out"
    cp "$list" "$out/list.partial" && mv "$out/list.partial" "$out/list"
    cp "$settings" "$out/settings.partial" && mv "$out/settings.partial" "$out/settings"
  fi
}

# read_settings: the bench and its options from the plan in DIR.
read_settings() {
  local file
  for file in list settings; do
    [ -f "$out/$file" ] || fail "$out holds no corpus plan" "open $out/$file" "$(os_cause open "$out/$file")"
  done
  bench=$(awk -F'\t' '$1 == "bench" { print $2 }' "$out/settings")
  bench_options=()
  local option
  while IFS= read -r option; do bench_options+=("$option"); done \
    < <(awk -F'\t' '$1 == "option" && NF > 1 { sub(/^option\t/, ""); print }' "$out/settings")
}
