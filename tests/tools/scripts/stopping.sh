#!/usr/bin/env bash
# The README's two commands stopped mid-movie as a user stops them: kill PID
# (SIGTERM) and Ctrl-C (SIGINT to the terminal's foreground job) end each
# within 5 s with exit 143 or 130 and one line, and leave no process of the
# run, no folder and no change to the project's registry values; kill -9 of
# either leaves what it started to its watchdog, which ends it and removes
# its folders within 30 s; kill -9 of either together with its watchdog
# still leaves no process of the run 5 s later (its Wine server, its Windows
# programs and Wine's own, its display); folders that killed runs left
# behind are removed by the next run, and only those. (scripts/center run
# to its end is center-pictures.sh's.)
#   stopping.sh <source-dir> <build-dir>
set -uo pipefail
set -m # each run a job of its own, as in a terminal: Ctrl-C goes to its group
root=$1
build=$2
work=$(mktemp -d /tmp/jov-stopping.XXXXXX)
left_screen="" left_center="" live_center=""
trap 'rm -rf "$work" $left_screen $left_center $live_center' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
own_prefix "$root" "$build" "$work"


# A minute of two flat eyes side by side (left reddish, right bluish).
ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=0xC02010:size=160x120:rate=10 \
  -f lavfi -i color=c=0x1040D0:size=160x120:rate=10 -filter_complex "[0][1]hstack" -t 60 \
  -c:v mjpeg -q:v 5 "$work/hstack.avi" || exit 2

# The values under the project's registry keys in every registry file of a
# prefix (the stereo renderer creates its settings key empty on every run,
# stopped or not).
project_values() {
  cat "$1"/*.reg 2>/dev/null | awk '/^\[/ { on = tolower($0) ~ /quendara/ } on && !/^[[#]/' | sort
}
values_before=$(project_values "$prefix")

# Processes whose Wine prefix is under a folder (the run's own) or whose
# command line names it (its display names its screen folder).
processes_under() {
  # "[/]" keeps grep's own command line from matching.
  {
    grep -lsz "^WINEPREFIX=$1" /proc/[0-9]*/environ
    grep -lsz -- "[/]${1#/}" /proc/[0-9]*/cmdline
  } | sed 's|^/proc/\([0-9]*\)/.*|\1|' | sort -u | while read -r p; do
    echo "$p $(tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline" | cut -c1-80)"
  done
}
# The folders a run owns (scripts/lifetime writes their owner).
owned_by() {
  grep -lx "$1 .*" /dev/shm/jov-screen.*/owner /tmp/jov-screen.*/owner /tmp/jov-center.*/owner 2>/dev/null |
    xargs -r -n1 dirname
}
# (Not grep -q: under pipefail the list cut short would count as failing.)
# shellcheck disable=SC2143
program_runs() { [ -n "$(processes_under "$1" | grep -F "$2")" ]; }
nothing_under() { [ -z "$(processes_under "$1")" ]; }

# The watchdog of a run (scripts/lifetime): bash -c SCRIPT jov-watchdog OWNER ...
watchdog_of() {
  local p args
  for p in /proc/[0-9]*; do
    mapfile -d '' args 2>/dev/null <"$p/cmdline" || continue
    [ "${args[3]:-}" = jov-watchdog ] && [ "${args[4]:-}" = "$1" ] && echo "${p#/proc/}"
  done
}
# One run stopped: stop_run WHAT SIGNAL SCRIPT PROGRAM ARGS...
#   WHAT names the case; SIGNAL is TERM (to the script), INT (to its job's
#   group, as Ctrl-C is), KILL (to the script) or KILLBOTH (KILL to the
#   script and its watchdog at once); PROGRAM is the Windows program whose
#   start counts as mid-movie.
stop_run() {
  local what=$1 signal=$2 script=$3 program=$4
  shift 4
  "$root/scripts/$script" "$@" >"$work/out" 2>"$work/err" &
  local pid=$!
  # The run's folders name it as their owner; its Wine prefix is the test's
  # (scripts/play) or a copy in its own folder (scripts/center).
  local under=$prefix
  if [ "$script" = center ]; then
    own_center() { under=$(owned_by "$pid" | grep jov-center); [ -n "$under" ]; }
    wait_until 120 own_center
  fi
  if ! wait_until 120 program_runs "$under" "$program"; then
    check "$what: $program started" false
    kill -KILL "$pid"
    wait "$pid"
    return
  fi
  local folders
  folders=$(owned_by "$pid")
  local started=$SECONDS status=0 watchdog
  watchdog=$(watchdog_of "$pid")
  case $signal in
    INT) kill -INT -- "-$pid" ;;
    KILLBOTH)
      check "$what: its watchdog runs" test -n "$watchdog"
      # shellcheck disable=SC2086
      kill -KILL "$pid" $watchdog
      ;;
    *) kill "-$signal" "$pid" ;;
  esac
  wait "$pid" || status=$?
  local took=$((SECONDS - started))
  echo "$what: exit $status after $took s; stderr:"
  cat "$work/err"
  if [ "$signal" = KILLBOTH ]; then
    check "$what: no process of the run is left 5 s later" wait_until 5 nothing_under "$under"
    # Its folders are the next run's to remove (see the end).
    killed_folders+=" $folders"
  elif [ "$signal" = KILL ]; then
    check "$what: what it started ended within 30 s" wait_until 30 nothing_under "$under"
    for f in $folders; do
      check "$what: its watchdog removed $f" wait_until 30 test ! -e "$f"
    done
  else
    local code=$((128 + $(kill -l "$signal"))) words=SIGTERM
    [ "$signal" = INT ] && words="Ctrl-C (SIGINT)"
    check "$what: exit $code (it exited $status)" test "$status" = "$code"
    check "$what: ended within 5 s (it took $took s)" test "$took" -le 5
    check "$what: one line on stderr" test "$(cat "$work/err")" = "$script: stopped by $words"
    check "$what: no process of the run is left 5 s after the signal" \
      wait_until $((took < 5 ? 5 - took : 0)) nothing_under "$under"
    check "$what: no folder of the run is left" test -z "$(owned_by "$pid")"
  fi
  processes_under "$under"
  check "$what: the project's registry values as they were" test "$(project_values "$prefix")" = "$values_before"
}

# Leftovers of killed runs: an owner that is gone, and one that lives (this
# shell) whose folders must stay.
gone_owner() {
  local dir
  dir=$(mktemp -d "$1")
  echo "999999999 1" >"$dir/owner"
  echo "$dir"
}
left_screen=$(gone_owner /dev/shm/jov-screen.XXXXXX)
left_center=$(gone_owner /tmp/jov-center.XXXXXX)
live_center=$(mktemp -d /tmp/jov-center.XXXXXX)
echo "$$ $(awk '{ sub(/.*\) /, ""); print $20 }' /proc/$$/stat)" >"$live_center/owner"

stop_run "scripts/play, kill PID" TERM play jovplay.exe --file "$work/hstack.avi" --out "$work/play.png"
check "a screen folder of a killed run was removed" test ! -e "$left_screen"
stop_run "scripts/play, Ctrl-C" INT play jovplay.exe --file "$work/hstack.avi" --out "$work/play.png"
stop_run "scripts/play, kill -9" KILL play jovplay.exe --file "$work/hstack.avi" --out "$work/play.png"
killed_folders=""
stop_run "scripts/play, kill -9 with its watchdog" KILLBOTH play jovplay.exe --file "$work/hstack.avi" \
  --out "$work/play.png"
stop_run "scripts/center, kill PID" TERM center VistrelCenter.exe --file "$work/hstack.avi" --out "$work/c.png"
check "a center folder of a killed run was removed" test ! -e "$left_center"
stop_run "scripts/center, Ctrl-C" INT center VistrelCenter.exe --file "$work/hstack.avi" --out "$work/c.png"
stop_run "scripts/center, kill -9" KILL center VistrelCenter.exe --file "$work/hstack.avi" --out "$work/c.png"
stop_run "scripts/center, kill -9 with its watchdog" KILLBOTH center VistrelCenter.exe --file "$work/hstack.avi" \
  --out "$work/c.png"
check "a center folder of a live run stayed" test -e "$live_center/owner"
rm -rf "$live_center"
check "no picture was saved by a stopped run" test ! -e "$work/play.png" -a ! -e "$work/c.png"

# The next run, to its end, takes away what a run killed with its watchdog
# left (its owner is gone) and is not hindered by it.
"$root/scripts/center" --file "$work/hstack.avi" --out "$work/next.png" --timeout 60 >"$work/next.log" 2>&1
status=$?
grep -v '^-- \|^ninja\|^\[' "$work/next.log"
check "scripts/center after the killed runs exits 0 (it exited $status)" test "$status" = 0
for f in $killed_folders; do
  check "the next run removed $f, left by a run killed with its watchdog" test ! -e "$f"
done

checks_done
