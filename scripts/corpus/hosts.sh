# shellcheck shell=bash
# The hosts of a corpus run, sourced by scripts/replay-corpus: which hosts of
# the --sshloginfile take jobs, and the time limit of each job.
#
# Before any work is handed out, every host of the file is checked: it must
# answer over ssh within $host_probe_seconds and have the bench at its path.
# A host that fails is dropped. While the jobs run, a watch checks the hosts
# still in use every $host_check_seconds and drops each one that fails. The
# hosts in use are a copy of the file in the scratch directory, which GNU
# parallel reads again whenever it changes (after a job ends): a dropped host
# gets no more jobs. Each drop is a line of DIR/dropped-hosts (or
# DIR/dropped-hosts.shard-ID): time, host, when (before or during the run)
# and cause, tab-separated. When no host is left, the watch stops GNU
# parallel and the run ends with status 3; running it again resumes.
#
# A group of jobs can run on the hosts in use less some (use_hosts): those
# that have seen the jobs' benches hang or be killed (jobs.sh). GNU parallel
# then reads a copy of the hosts in use without them, which follows every
# drop; when no host is left in it, the watch stops GNU parallel and the
# group's jobs that had not started wait for a later round.
#
# The time limit of a job is --timeout when given; otherwise
# $limit_multiple times the median run time of the jobs that finished so
# far, and never below $limit_floor_seconds. The watch keeps it in a file
# that each job reads as it starts (jobs.sh). A bench that ignores the
# terminate signal at its limit is killed $limit_grace_seconds later.
#
# Reads out, bench, sshloginfile, timeout_seconds and scratch (set by the
# script that sources it).
# The awk programs below are single-quoted on purpose.
# shellcheck disable=SC2154,SC2016,SC2034

host_probe_seconds=${OXU_CORPUS_PROBE_SECONDS:-20}
host_check_seconds=${OXU_CORPUS_CHECK_SECONDS:-10}
limit_floor_seconds=600
limit_multiple=10
limit_grace_seconds=${OXU_CORPUS_GRACE_SECONDS:-10}

# The hosts in use, those that GNU parallel reads, and the time limit, while
# jobs run.
live_hosts=""
hosts_in_use=""
hosts_seen=""
limit_file=""
dropped_log=""
no_hosts_left=""

# read_host_lines FILE: the host lines of a GNU parallel sshloginfile, as
# written, without blank lines and comments.
read_host_lines() {
  [ -f "$1" ] || fail "open $1" "$(os_cause open "$1")"
  grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#' -- "$1" || true
}

# host_login LINE: the host as GNU parallel's job log names it: the line
# without its CPU count.
host_login() {
  local login=$1
  [[ ! "$login" =~ ^[0-9]+/ ]] || login=${login#*/}
  echo "$login"
}

# host_name LINE: the host as messages name it: its login, or "this machine"
# for ":".
host_name() {
  local login
  login=$(host_login "$1")
  if [ "$login" = : ]; then echo "this machine"; else echo "$login"; fi
}

# hosts_besides SEEN: the lines of the hosts in use whose login is not named
# in SEEN (tab-separated); on this machine, its own line.
hosts_besides() {
  [ -n "$sshloginfile" ] || { echo :; return; }
  local line
  while IFS= read -r line; do
    [[ $'\t'"$1"$'\t' == *$'\t'"$(host_login "$line")"$'\t'* ]] || printf '%s\n' "$line"
  done < "$live_hosts"
}

# host_in_use LOGIN: whether the host of that login is still in use.
host_in_use() {
  local line
  while IFS= read -r line; do
    [ "$(host_login "$line")" != "$1" ] || return 0
  done < "$live_hosts"
  return 1
}

# use_hosts SEEN: the hosts that GNU parallel reads (hosts_in_use): those in
# use less the hosts named in SEEN (tab-separated logins); all of them when
# SEEN is empty.
use_hosts() {
  hosts_seen=$1
  if [ -z "$hosts_seen" ]; then
    hosts_in_use=$live_hosts
    return
  fi
  hosts_in_use=$scratch/hosts-unseen
  hosts_besides "$hosts_seen" > "$hosts_in_use.new"
  mv -f "$hosts_in_use.new" "$hosts_in_use"
}

# probe_host LINE: whether the host answers and has the bench at its path;
# on failure, prints the cause.
probe_host() {
  local login words=() status=0 answer
  login=$(host_name "$1")
  if [ "$login" = "this machine" ]; then
    [ -f "$bench" ] && [ -x "$bench" ] || { echo "the bench $bench is missing or not executable"; return 1; }
    return 0
  fi
  read -r -a words <<< "$login"
  [ ${#words[@]} -gt 1 ] || words=(ssh "${words[0]}")
  answer=$(timeout -k 5 "$host_probe_seconds" "${words[@]}" \
    "test -f $(printf '%q' "$bench") && test -x $(printf '%q' "$bench")" 2>&1 < /dev/null) || status=$?
  [ "$status" -ne 0 ] || return 0
  answer=$(printf '%s\n' "$answer" | tr -d '\r' | grep -v '^[[:space:]]*$' | tail -n 1)
  case "$status" in
    1) echo "the bench $bench is missing or not executable on the host" ;;
    124 | 137) echo "no answer within $host_probe_seconds s" ;;
    255) echo "${answer:-ssh failed (exit 255)}" ;;
    *) echo "the check of the host failed (exit $status)${answer:+: $answer}" ;;
  esac
  return 1
}

# drop_host LINE WHEN CAUSE: notes the drop in DIR's log.
drop_host() {
  printf '%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$(host_name "$1")" "$2" "$3" >> "$dropped_log"
}

# check_hosts WHEN: checks every host in use at once and drops those that
# fail; the hosts in use are rewritten only when one was dropped.
check_hosts() {
  local when=$1 line index=0 kept=() dropped=0
  local -a lines=()
  mapfile -t lines < "$live_hosts"
  local checks=$scratch/checks
  rm -rf "$checks"
  mkdir -p "$checks"
  for line in "${lines[@]}"; do
    (probe_host "$line" > "$checks/$index" && rm -f "$checks/$index") &
    index=$((index + 1))
  done
  wait
  index=0
  for line in "${lines[@]}"; do
    if [ -f "$checks/$index" ]; then
      drop_host "$line" "$when" "$(head -n 1 "$checks/$index")"
      dropped=1
    else
      kept+=("$line")
    fi
    index=$((index + 1))
  done
  [ "$dropped" -eq 1 ] || return 0
  printf '%s\n' "${kept[@]+"${kept[@]}"}" | grep -v '^$' > "$live_hosts.new" || true
  mv -f "$live_hosts.new" "$live_hosts"
  [ -z "$hosts_seen" ] || use_hosts "$hosts_seen"
}

# median_limit JOBLOG: the time limit from the run times of the jobs that
# finished (status 0) so far.
median_limit() {
  local median=0
  if [ -f "$1" ]; then
    median=$(awk -F'\t' 'NR > 1 && $7 == 0 && $8 == 0 { print $4 + 0 }' "$1" | LC_ALL=C sort -g |
      awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  fi
  awk -v m="$median" -v k="$limit_multiple" -v floor="$limit_floor_seconds" \
    'BEGIN { l = m * k; if (l < floor) l = floor; printf "%d\n", (l == int(l)) ? l : int(l) + 1 }'
}

update_limit() {
  if [ -n "$timeout_seconds" ]; then
    echo "$timeout_seconds" > "$limit_file.new"
  else
    median_limit "$1" > "$limit_file.new"
  fi
  mv -f "$limit_file.new" "$limit_file"
}

# prepare_hosts JOBLOG: the hosts in use and the time limit before the jobs
# start; the hosts of the file that fail their check are dropped here.
prepare_hosts() {
  local joblog=$1
  dropped_log=$out/dropped-hosts${joblog#joblog}
  : > "$dropped_log"
  limit_file=$scratch/limit
  update_limit "$out/$joblog"
  no_hosts_left=""
  [ -n "$sshloginfile" ] || return 0
  live_hosts=$scratch/hosts
  read_host_lines "$sshloginfile" > "$live_hosts"
  [ -s "$live_hosts" ] || fail "$sshloginfile names no host"
  check_hosts "before the run"
  [ -s "$live_hosts" ] || no_hosts_left=1
}

# watch_hosts JOBLOG PID: every $host_check_seconds, the time limit from the
# jobs that finished and a check of the hosts in use; when none is left, or
# none of those GNU parallel reads, GNU parallel (PID) is stopped. Runs in
# the background until killed.
watch_hosts() {
  set +eE
  trap - ERR INT TERM
  local joblog=$1 pid=$2
  while sleep "$host_check_seconds"; do
    update_limit "$joblog"
    [ -n "$sshloginfile" ] || continue
    check_hosts "during the run"
    if [ ! -s "$live_hosts" ]; then
      : > "$scratch/no-hosts-left"
      kill -TERM "$pid" 2> /dev/null
      return
    elif [ ! -s "$hosts_in_use" ]; then
      kill -TERM "$pid" 2> /dev/null
      return
    fi
  done
}

# report_no_hosts: the hosts dropped and the error, status 3.
report_no_hosts() {
  {
    echo "dropped hosts:"
    awk -F'\t' '{ printf "  %s: dropped %s at %s: %s\n", $2, $3, $1, $4 }' "$dropped_log"
    echo "Error: no host is left to run the corpus on (every host of $sshloginfile was dropped); run the same command again to resume once a host answers"
  } >&2
  exit 3
}
