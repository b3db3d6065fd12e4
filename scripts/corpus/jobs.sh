# shellcheck shell=bash
# The jobs of a corpus run, sourced by scripts/replay-corpus: one GNU
# parallel job per planned snapshot (of the shard), and before a run which
# earlier jobs stand.
#
# Each job's stdout, stderr and GNU parallel job number are kept in
# DIR/runs/NNNNNN/, the fingerprint of the snapshot as its job started (size,
# mtime, SHA-256) and, once the bench has ended, its exit status and signal
# in DIR/fingerprints/NNNNNN, and GNU parallel's job log in DIR/joblog
# (DIR/joblog.shard-ID for shards).
#
# Host failures. A job whose host failed it ends with status 75 (or ssh's
# 255) and no verdict on its snapshot: the bench missing on the host, the
# snapshot not arriving there, or the bench ended by a hang-up, interrupt or
# terminate signal (its host going down, or the run stopped). Such a job
# runs again in the run's next round, on the hosts still in use (run_jobs);
# the bench's own verdicts, whatever they are, end the job with status 0, so
# they never run again by themselves. A job whose hosts failed it in every
# round could not run; it is no result and runs again when the run resumes.
#
# Hangs and kills. A bench that runs past its time limit (hosts.sh), or that
# SIGKILL ends while its job lives on (the kernel's out-of-memory killer; a
# host going down or a stopped run ends the job as well), says something
# about the snapshot or about its host. On this machine one such ending is
# the snapshot's verdict: the job ends with status 77 (ending_judged). On an
# ssh host it ends with status 76 (ending_to_confirm), and it is the
# snapshot's verdict once two different hosts saw such an ending and still
# passed their check afterwards: after a round the hosts are checked, each
# host that saw one and passed is added to the job's DIR/endings/NNNNNN
# (a line per host, as the job log names it), and the job runs again in the
# next round on the hosts in use that are not listed there. When no such
# host is left, or no round, it could not run. Either way the fingerprint
# record holds the signal that ended the bench (15 from the time limit, 9
# when the limit had to kill it, or the kill), and the job's "replay-job:"
# line on stderr what happened.
#
# Resuming. A run into a DIR that holds the same plan resumes: the snapshots
# whose job did not finish run again (a job cut short by an interruption
# counts as unfinished), and so does every snapshot whose file changed since
# its job started; finished jobs are kept. --retry-failed runs the failed
# snapshots (the bench's non-zero exit status or a signal, a hang or a kill
# judged as above) again as well. A failed snapshot never stops the others.
# On SIGINT or SIGTERM GNU parallel stops its jobs, the script says that the
# same command resumes, and exits 130 or 143.
#
# With --sshloginfile the jobs run on the hosts listed there (GNU parallel's
# format); each snapshot is copied to a fresh directory on the host, the
# bench runs there and its output and the copy's fingerprint (without an
# mtime: the copy's says nothing) come back. The bench must be installed on
# every host at the same path as here.
#
# Reads out, bench, bench_options, jobs, sshloginfile, retry_failed,
# corpus_tool (oxu-corpus) and scratch (set by the script that sources it),
# and the hosts in use and the time limit of hosts.sh.
# The awk and sh programs below are single-quoted on purpose.
# shellcheck disable=SC2154,SC2016,SC2034

# ---------------------------------------------------------------------------
# Job bookkeeping before a run and between its rounds: which earlier jobs
# stand.
#
# GNU parallel's --resume skips every job with a line in the job log or a
# results folder, so a job runs again only when both are gone; its
# fingerprint goes with them. A job is forgotten when it never finished (no
# line in the log, or no results), when a hang-up, interrupt, kill or
# terminate signal cut it short, when it could not run, with --retry-failed
# when it failed, and when its snapshot changed since it started.

# The status of a job whose host failed it (with ssh's own), and of a job
# whose bench hung or was killed (above): on an ssh host, an ending that a
# second host must confirm; on this machine, the snapshot's verdict. The job
# script ends with them; oxu-corpus reads them (tools/corpus/src/job_verdict.hpp).
host_failures=" 75 255 "
ending_to_confirm=76
ending_judged=77

# verdict NUMBER EXIT SIGNAL HOST: the bench's exit status and signal
# ("EXIT SIGNAL") for a job that GNU parallel logged on HOST with EXIT and
# SIGNAL, or status 1 when there is none (the job could not run or did not
# finish): oxu-corpus's reading of the job, the merge's too.
verdict() {
  local reading
  reading=$(job_reading "$@")
  case "$reading" in
    ok\ * | failed\ *) echo "${reading#* }" ;;
    *) return 1 ;;
  esac
}

# job_reading NUMBER EXIT SIGNAL HOST: "ok 0 0", "failed EXIT SIGNAL",
# "could-not-run" or "unfinished" (a signal cut the job short); forget_jobs
# has oxu-corpus read a whole scope at once the same way.
job_reading() {
  "$corpus_tool" verdict "$out" "$@" || exit 1
}

# changed NUMBER PATH CURRENT: whether the snapshot at PATH differs from its
# fingerprint; CURRENT is its size and mtime now ("" when it is gone). A job
# without a fingerprint is taken as it is. A snapshot that could not be read
# when its job started has changed once it is there; otherwise equal sizes
# and mtimes mean unchanged, and a known mtime that moved (or none known)
# leaves it to the SHA-256.
changed() {
  local record=$out/fingerprints/$1 path=$2 current=$3 size mtime sha now_size now_mtime now_sha
  [ -f "$record" ] || return 1
  read -r size mtime sha _ < "$record" || return 1
  [ "$size" != - ] || [ -n "$current" ] || return 1
  [ "$size" != - ] || return 0
  [ -n "$current" ] || return 0
  read -r now_size now_mtime <<< "$current"
  [ "$now_size" = "$size" ] || return 0
  [ "$mtime" = - ] || [ "$now_mtime" != "$mtime" ] || return 1
  now_sha=$(sha256sum < "$path" 2> /dev/null) || return 0
  [ "${now_sha%% *}" != "$sha" ]
}

# forget_jobs JOBLOG SCOPE WHEN: SCOPE holds the plan rows this run covers;
# WHEN is start (before the run: with --retry-failed the failed jobs are
# forgotten too, and a forgotten job's endings go with it) or round (between
# rounds: a job keeps its endings, and one that could not run stays as it is
# when every host in use has seen its bench hang or be killed). Sets
# unrun_jobs to the number of jobs forgotten because they could not run, and
# kept_jobs to the number kept.
unrun_jobs=0
kept_jobs=0
forget_jobs() {
  local joblog=$out/$1 scope=$2 when=$3
  local retry=$retry_failed
  [ "$when" = start ] || retry=0
  unrun_jobs=0
  local -A keep=() current=()
  local seq number directory file reading
  # Each job's reading, in scope order, beside its scope row.
  "$corpus_tool" readings "$out" "$1" "$scope" > "$scratch/readings" || exit 1
  local forget=() kept=()
  while IFS=$'\t' read -r number seq reading directory file; do
    if [ "$reading" = unfinished ]; then
      forget+=("$number")
    elif [ "$reading" = could-not-run ]; then
      if [ "$when" = round ] && [ -f "$out/endings/$number" ] &&
        [ -z "$(hosts_besides "$(paste -sd '\t' - < "$out/endings/$number")")" ]; then
        kept+=("$number $seq $directory/$file")
      else
        forget+=("$number")
        unrun_jobs=$((unrun_jobs + 1))
      fi
    elif [ "$retry" -eq 1 ] && [ "$reading" != "ok 0 0" ]; then
      forget+=("$number")
    else
      kept+=("$number $seq $directory/$file")
    fi
  done < <(paste "$scratch/readings" <(cut -f 3,4 "$scope"))
  # The kept jobs' snapshots as they are now: one stat for all of them.
  local entry path line
  if [ ${#kept[@]} -gt 0 ]; then
    while IFS=$'\t' read -r path line; do current[$path]=$line; done < <(
      for entry in "${kept[@]}"; do printf '%s\0' "${entry#* * }"; done |
        xargs -0 stat --printf '%n\t%s %.9Y\n' -- 2> /dev/null || true)
  fi
  for entry in "${kept[@]+"${kept[@]}"}"; do
    read -r number seq _ <<< "$entry"
    path=${entry#* * }
    if changed "$number" "$path" "${current[$path]:-}"; then
      forget+=("$number")
    else
      keep[$seq]=1
    fi
  done
  kept_jobs=${#keep[@]}
  if [ -f "$joblog" ]; then
    awk -F'\t' 'NR == FNR { keep[$1]; next } FNR == 1 || ($1 in keep)' \
      <(printf '%s\n' "${!keep[@]}") "$joblog" > "$joblog.kept"
    mv "$joblog.kept" "$joblog"
  fi
  for number in "${forget[@]+"${forget[@]}"}"; do
    rm -rf "$out/runs/$number" "$out/fingerprints/$number"
    [ "$when" = round ] || rm -f "$out/endings/$number"
  done
}

# judge_endings JOBLOG SCOPE [check]: after a round on ssh hosts, each host
# that saw a job's ending to confirm and still passes its check is added to
# the job's endings. With "check", the hosts are checked first, when there
# is such an ending to judge; otherwise they were checked since the round.
judge_endings() {
  local joblog=$out/$1 scope=$2 check=${3:-}
  [ -n "$sshloginfile" ] && [ -f "$joblog" ] || return 0
  local -A seen_on=()
  local seq host exitval signal number judged=()
  while IFS=$'\t' read -r seq host _ _ _ _ exitval signal _; do
    [ "$exitval" != "$ending_to_confirm" ] || [ "$signal" != 0 ] || seen_on[$seq]=$host
  done < <(tail -n +2 "$joblog")
  [ ${#seen_on[@]} -gt 0 ] || return 0
  while IFS=$'\t' read -r number _; do
    seq=""
    [ ! -f "$out/runs/$number/seq" ] || read -r seq < "$out/runs/$number/seq" || true
    [ -n "$seq" ] && [ -n "${seen_on[$seq]+set}" ] || continue
    host=${seen_on[$seq]}
    [ -f "$out/endings/$number" ] && grep -qxF -- "$host" "$out/endings/$number" && continue
    judged+=("$number $seq")
  done < "$scope"
  [ ${#judged[@]} -gt 0 ] || return 0
  [ "$check" != check ] || check_hosts "during the run"
  mkdir -p "$out/endings"
  local entry
  for entry in "${judged[@]}"; do
    read -r number seq <<< "$entry"
    host=${seen_on[$seq]}
    host_in_use "$host" || continue
    printf '%s\n' "$host" >> "$out/endings/$number"
  done
}

# ---------------------------------------------------------------------------
# Running: one GNU parallel job per planned snapshot (of the shard).

# What each job runs: it records the snapshot's fingerprint (size, mtime,
# SHA-256; "-" for what it cannot tell) in RECORD, runs the bench on the
# snapshot within LIMIT seconds (0: no limit; a bench that ignores the
# terminate signal is killed GRACE seconds later) and adds the bench's exit
# status and signal to RECORD. A host failure (above) ends it with status 75
# and a "replay-job:" line on stderr that says why; so does a hang or a kill
# (above), with its own status. WHERE is "remote" on an ssh host, where a
# snapshot that cannot be read did not arrive. timeout(1) ends with 124 when
# its terminate signal ended the bench, and with 137 when it had to kill it,
# as a kill from elsewhere does: a 137 that came later than the limit is the
# limit's (timeout kills GRACE seconds after it; whole seconds of date(1) can
# make a shorter run look one second longer, never a longer one shorter).
# One line of POSIX sh (remote login shells run it too) without single
# quotes (it is quoted in them) or braces (GNU parallel would read them as
# replacement strings); "%.64s" keeps the hash of sha256sum's line.
#   sh -c "$job_script" replay-job SNAPSHOT RECORD STAT_FORMAT LIMIT GRACE WHERE BENCH [OPTION...]
job_script='f=$1 r=$2 t=$3 l=$4 k=$5 w=$6; shift 6; b=$1; shift;'
job_script+=' if s=$(stat -c "$t" -- "$f" 2>/dev/null) && h=$(sha256sum < "$f" 2>/dev/null); then :; else s="- -" h=-; fi;'
job_script+=' if [ "$w" = remote ] && [ "$h" = - ]; then echo "replay-job: the snapshot did not arrive on the host" >&2; exit 75; fi;'
job_script+=' if [ ! -f "$b" ] || [ ! -x "$b" ]; then echo "replay-job: the bench $b is missing or not executable on the host" >&2; exit 75; fi;'
job_script+=' mkdir -p "$(dirname "$r")" && printf "%s %.64s\n" "$s" "$h" > "$r.$$" && mv -f "$r.$$" "$r" || exit 75;'
job_script+=' a=$(date +%s); if [ "$l" -gt 0 ]; then timeout -k "$k" "$l" "$b" "$f" "$@"; else "$b" "$f" "$@"; fi; e=$?; d=$(($(date +%s) - a));'
job_script+=' case $e in 129|130|143) echo "replay-job: the bench was ended by signal $((e - 128)): its host went down or the run was stopped" >&2; exit 75;; esac;'
job_script+=' x=$e g=0 c=; if [ "$e" -gt 128 ]; then x=0 g=$((e - 128)); fi;'
job_script+=' if [ "$l" -gt 0 ] && [ "$e" -eq 124 ] && [ "$d" -ge "$l" ]; then x=0 g=15 c="timed out after $l s";'
job_script+=' elif [ "$l" -gt 0 ] && [ "$e" -eq 137 ] && [ "$d" -gt "$l" ]; then c="timed out after $l s";'
job_script+=' elif [ "$e" -eq 137 ]; then c="ended by signal 9 (out of memory?)"; fi;'
job_script+=' printf "%s %.64s %s %s\n" "$s" "$h" "$x" "$g" > "$r.$$" && mv -f "$r.$$" "$r" || exit 75;'
job_script+=' if [ -n "$c" ]; then echo "replay-job: $c" >&2; if [ "$w" = remote ]; then exit '$ending_to_confirm'; fi; exit '$ending_judged'; fi'

interrupted=""
parallel_pid=""
on_signal() {
  interrupted=$1
  [ -z "$parallel_pid" ] || kill -s "$2" "$parallel_pid" 2> /dev/null || true
}

# Rounds of GNU parallel a run takes at most: after the first, the jobs that
# could not run run again on the hosts still in use, checked again first,
# and the hangs and kills on ssh hosts on hosts that have not seen them.
# (GNU parallel's own --retries would move such a job to another host at
# once, but with ssh hosts it has run a job twice at the same time.)
job_rounds=3

# run_jobs JOBLOG [AWK FILTER ON THE NUMBER]: sets kept_results to the number
# of results of earlier runs that stood when it began.
kept_results=0
run_jobs() {
  local joblog=$1 filter=${2:-1}
  local scope=$scratch/scope
  awk -F'\t' "$filter" "$out/list" > "$scope"
  trap 'on_signal 130 INT' INT
  trap 'on_signal 143 TERM' TERM
  forget_jobs "$joblog" "$scope" start
  kept_results=$kept_jobs
  prepare_hosts "$joblog"
  [ -z "$no_hosts_left" ] || report_no_hosts
  local round
  for round in $(seq 1 "$job_rounds"); do
    if [ "$round" -gt 1 ]; then
      # The hosts are checked before the jobs that could not run, or hung
      # or were killed, are judged and forgotten.
      if [ -n "$sshloginfile" ] && [ -f "$out/$joblog" ] && awk -F'\t' -v s="$host_failures$ending_to_confirm " \
        'NR > 1 && index(s, " " $7 " ") { found = 1 } END { exit !found }' "$out/$joblog"; then
        check_hosts "during the run"
        [ -s "$live_hosts" ] || { no_hosts_left=1; break; }
      fi
      judge_endings "$joblog" "$scope"
      forget_jobs "$joblog" "$scope" round
      [ "$unrun_jobs" -gt 0 ] || break
    fi
    run_round "$joblog"
    [ -z "$no_hosts_left" ] || break
  done
  [ -n "$no_hosts_left" ] || judge_endings "$joblog" "$scope" check
  trap - INT TERM
}

# run_round JOBLOG: the jobs of the scope that have not run. On ssh hosts
# they run in groups, by the hosts their bench has hung or been killed on
# (DIR/endings), each group on the hosts in use less those; first the jobs
# that have none.
run_round() {
  local joblog=$1 scope=$scratch/scope
  mkdir -p "$out/runs" "$out/fingerprints"
  local -A groups=()
  local number seen
  if [ -n "$sshloginfile" ]; then
    while IFS=$'\t' read -r number _; do
      [ ! -f "$out/runs/$number/stdout" ] || continue
      seen=""
      [ ! -f "$out/endings/$number" ] || seen=$(LC_ALL=C sort "$out/endings/$number" | paste -sd '\t' -)
      # A key of its own: an empty one is no key to bash.
      groups[":$seen"]+=" $number"
    done < "$scope"
  fi
  if [ ${#groups[@]} -eq 0 ] || [ "${!groups[*]}" = : ]; then
    run_group "$joblog" ""
    return
  fi
  local key others
  while IFS= read -r seen; do
    others=""
    for key in "${!groups[@]}"; do
      [ "$key" = "$seen" ] || others+=${groups[$key]}
    done
    run_group "$joblog" "${seen#:}" "$others"
    [ -z "$no_hosts_left" ] || break
  done < <(printf '%s\n' "${!groups[@]}" | LC_ALL=C sort)
}

# run_group JOBLOG SEEN [OTHERS]: one GNU parallel over the jobs of the scope
# that have not run, on the hosts in use less those named in SEEN
# (tab-separated, as the job log names them). OTHERS, jobs that wait for
# another group, are held back by an empty results file, which GNU
# parallel's --resume takes for a job that ran; each goes once GNU parallel
# has ended (a run cut short leaves it as a job that never finished).
run_group() {
  local joblog=$1 seen=$2 number held=()
  for number in ${3:-}; do
    # Those of a group that ran before have their results already.
    [ ! -e "$out/runs/$number" ] || continue
    mkdir -p "$out/runs/$number" && : > "$out/runs/$number/stdout"
    held+=("$number")
  done
  local out_path
  out_path=$(cd "$out" && pwd)
  local args=(--colsep '\t' --joblog "$out/$joblog" --results "$out_path/runs/{1}/")
  [ -n "$jobs" ] && args+=(--jobs "$jobs")
  [ -s "$out/$joblog" ] && args+=(--resume)
  [ -t 2 ] && args+=(--bar)
  local quoted_options="" command
  [ ${#bench_options[@]} -gt 0 ] && quoted_options=$(printf ' %q' "${bench_options[@]}")
  # Each job's time limit, read from the file the watch keeps as the job
  # starts (0 when it cannot be read: no limit).
  export OXU_CORPUS_LIMIT=$limit_file
  local limit='{=1 $_ = 0; if (open(my $f, "<", $ENV{OXU_CORPUS_LIMIT})) { $_ = <$f> // 0 } chomp; $_ = 0 unless /^[0-9]+$/ =}'
  local skip=""
  if [ -n "$sshloginfile" ]; then
    use_hosts "$seen"
    # No host in use that has not seen these jobs' benches hang or be killed.
    [ -s "$hosts_in_use" ] || skip=1
    # {3}/./{4} copies the snapshot into the job's fresh directory on the
    # host; the fingerprint of that copy comes back into DIR/fingerprints.
    # GNU parallel reads the hosts in use again whenever the watch drops
    # one. (Its --controlmaster is left out: with --results it has failed
    # to make a job's results folder and stopped the run.)
    args+=(--sshloginfile "$hosts_in_use" --workdir ... --transferfile '{3}/./{4}'
      --return "$out_path/./fingerprints/{1}" --cleanup)
    command="sh -c '$job_script' replay-job {4} fingerprints/{1} '%s -' $limit $limit_grace_seconds remote"
  else
    command="sh -c '$job_script' replay-job {3}/{4} $(printf '%q' "$out_path/fingerprints")/{1}"
    command+=" '%s %.9Y' $limit $limit_grace_seconds local"
  fi
  command+=" $(printf '%q' "$bench")$quoted_options"
  # A failing snapshot is an ordinary outcome here: the summary reports it.
  local watch_pid=""
  if [ -z "$interrupted" ] && [ -z "$skip" ]; then
    parallel "${args[@]}" "$command" < "$scratch/scope" > /dev/null &
    parallel_pid=$!
    watch_hosts "$out/$joblog" "$parallel_pid" &
    watch_pid=$!
    while true; do
      wait "$parallel_pid" && break
      kill -0 "$parallel_pid" 2> /dev/null || break
    done
    parallel_pid=""
    kill "$watch_pid" 2> /dev/null || true
    wait "$watch_pid" 2> /dev/null || true
  fi
  for number in "${held[@]+"${held[@]}"}"; do
    [ -f "$out/runs/$number/seq" ] || rm -rf "$out/runs/$number"
  done
  if [ -n "$interrupted" ]; then
    echo "Interrupted: run the same command again to resume; the snapshots that finished are kept." >&2
    exit "$interrupted"
  fi
  [ ! -f "$scratch/no-hosts-left" ] || no_hosts_left=1
}
