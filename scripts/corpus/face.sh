# shellcheck shell=bash
# The face that every tool of the project shows, for the corpus scripts
# (scripts/replay-corpus and scripts/slurm/replay-array.sbatch): command-line
# errors, "Error:" reports with their causes, help pages and the version.
# Sourcing it only defines functions; the script that sources it sets first
#   program     its name, as reports and the version line show it
#   usage_line  the "Usage: ..." line of its help and command-line errors
#   root        the checkout, whose CMakeLists.txt holds the version
# shellcheck disable=SC2154

# usage_error MESSAGE [TIP]: a command-line error, status 2.
usage_error() {
  {
    printf 'error: %s\n' "$1"
    [ $# -lt 2 ] || printf '\n  tip: %s\n' "$2"
    printf '\n%s\n\nFor more information, try '\''--help'\''.\n' "$usage_line"
  } >&2
  exit 2
}

# fail MESSAGE [CAUSE...]: any other error, status 1. One cause is indented
# by four spaces; several are numbered from 0, outermost first.
fail() {
  {
    printf 'Error: %s\n' "$1"
    shift
    if [ $# -gt 0 ]; then
      printf '\nCaused by:\n'
      if [ $# -eq 1 ]; then
        printf '    %s\n' "$1"
      else
        local index=0 cause
        for cause in "$@"; do
          printf '%5d: %s\n' "$index" "$cause"
          index=$((index + 1))
        done
      fi
    fi
  } >&2
  exit 1
}

# unexpected_failure STATUS LINE FILE COMMAND: a command that failed where
# nothing expected it, said rather than silent (for an ERR trap). A subshell
# only passes its status on.
unexpected_failure() {
  [ "$BASHPID" = "$$" ] || exit "$1"
  printf 'Error: %s stopped at line %s of %s: %s (status %s)\n' "$program" "$2" "$3" "$4" "$1" >&2
  exit 1
}

# os_cause OPERATION PATH: the system's reason why OPERATION (stat, open,
# chdir or mkdir) fails on PATH, as "TEXT (os error N)": oxu-corpus tries it
# again and changes nothing (mkdir tries the first component of PATH that
# is not a directory, which after a failed "mkdir -p" is the one that
# failed). It is corpus_tool once the script has found it; before that
# $OXU_CORPUS, or the checkout's release build.
os_cause() {
  local tool=${corpus_tool:-${OXU_CORPUS:-$root/build/release/tools/corpus/oxu-corpus}}
  "$tool" os-cause -- "$1" "$2" 2> /dev/null || printf 'no cause known: oxu-corpus is not at %s' "$tool"
}

project_version() {
  local version
  version=$(sed -nE 's/^project\(.*[[:space:]]VERSION[[:space:]]+([0-9]+(\.[0-9]+)*).*/\1/p' \
    "$root/CMakeLists.txt" 2> /dev/null | head -n 1)
  [ -n "$version" ] || fail "no project(... VERSION ...) line in $root/CMakeLists.txt"
  printf '%s\n' "$version"
}

# print_version: the version line, status 0.
print_version() {
  local version
  version=$(project_version) || exit 1
  echo "$program $version"
  exit 0
}

# help_section TITLE "LEFT|RIGHT"...: one section of the help page, the
# right column aligned two spaces after the widest left entry.
help_section() {
  local title=$1 entry width=0
  shift
  for entry in "$@"; do
    entry=${entry%%|*}
    [ ${#entry} -le "$width" ] || width=${#entry}
  done
  printf '\n%s:\n' "$title"
  for entry in "$@"; do
    printf '%-*s%s\n' $((width + 2)) "${entry%%|*}" "${entry#*|}"
  done
}
