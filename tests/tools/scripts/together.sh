#!/usr/bin/env bash
# scripts/play and scripts/center started together on one build folder, as
# a user starts them on one clone, three times, the second command started
# later each time (at once, when the player has just started, when it has
# played a while): each ends with its picture and its Linux path, and
# scripts/center never copies the build's own prefix, on which scripts/play's
# Wine server runs and writes the registry (a copy taken meanwhile failed
# with "cp: cannot stat '.../reg50b20000.tmp'"): a file the test puts there
# never reaches scripts/center's copy. Real Wine and the real programs; the
# build folder is one of the test's own that links to the built programs
# (nothing is left to build: cmake is a stand-in that builds nothing), with
# its prefix and the copy kept aside as Wine made it both from the prepared
# prefix.
#   together.sh <source-dir> <build-dir>
set -uo pipefail
root=$1
build=$2
work=$(mktemp -d /tmp/jov-together.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

own=$work/build
mkdir -p "$own" "$work/bin"
for f in "$build"/*; do
  case ${f##*/} in wineprefix* | session.* | host | *.log | sample-*) continue ;; esac
  ln -s "$f" "$own/${f##*/}"
done
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
snapshot=${JOV_PREFIX_SNAPSHOT:-$build/wineprefix.snapshot}
if [ -d "$snapshot" ]; then
  "$root/scripts/prefix-copy" "$snapshot" "$own/wineprefix"
  "$root/scripts/prefix-copy" "$snapshot" "$own/wineprefix.clean"
fi
unset JOV_USE_DISPLAY JOV_SESSION_PREFIX
export JOV_BUILD_DIR=$own PATH="$work/bin:$PATH"

clip() {  # seconds file
  ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=0xC02010:size=160x120:rate=10 \
    -f lavfi -i color=c=0x1040D0:size=160x120:rate=10 -filter_complex '[0][1]hstack' -t "$1" \
    -c:v mjpeg -q:v 5 "$2"
}
clip 4 "$work/short.avi" && clip 30 "$work/long.avi" || exit 2
size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }
# Whether a program of Wine's runs in a prefix: in_prefix PREFIX [TEXT of
# its command line]. (Not grep -q: under pipefail the list cut short would
# count as failing.)
# shellcheck disable=SC2143
in_prefix() {
  local e
  [ -n "$(for e in $(grep -lsz "^WINEPREFIX=$1\$" /proc/[0-9]*/environ); do
    tr '\0' ' ' 2>/dev/null <"${e%/environ}/cmdline"
    echo
  done | grep -F -- "${2:-}")" ]
}
program_runs() { in_prefix "$own/wineprefix" "$1"; }
# The folder of a scripts/center run (it names its owner).
center_folder() { grep -lsx "$1 .*" /tmp/jov-center.*/owner | xargs -r -n1 dirname; }

for round in 1 2 3; do
  # Only the build's own prefix has it; the copy kept aside never does.
  date >"$own/wineprefix/served-by-play"
  "$root/scripts/play" --file "$work/short.avi" --out "$work/play.$round.png" >"$work/play.out" 2>&1 &
  play_pid=$!
  case $round in
    2) wait_until 120 program_runs jovplay.exe ;;
    3) wait_until 120 program_runs jovplay.exe && sleep 2 ;;
  esac
  "$root/scripts/center" --file "$work/long.avi" --layout HLR --timeout 60 --out "$work/center.$round.png" \
    >"$work/center.out" 2>&1 &
  center_pid=$!
  copied=""
  # Whole once Wine runs in it.
  copy_seen() {
    local dir
    dir=$(center_folder "$center_pid")
    [ -n "$dir" ] && in_prefix "$dir/prefix" && copied=$dir/prefix
  }
  wait_until 120 copy_seen
  check "round $round: scripts/center copied a prefix" test -n "$copied"
  check "round $round: scripts/center's copy is not the prefix scripts/play's server runs on" \
    test -n "$copied" -a ! -e "$copied/served-by-play"
  wait "$play_pid"
  play_status=$?
  wait "$center_pid"
  center_status=$?
  echo "round $round: scripts/play exited $play_status:"
  sed 's/^/  /' "$work/play.out"
  echo "round $round: scripts/center exited $center_status:"
  sed 's/^/  /' "$work/center.out"
  check "round $round: scripts/play exits 0" test "$play_status" = 0
  check "round $round: scripts/center exits 0" test "$center_status" = 0
  check "round $round: scripts/play saved its picture" test "$(size_of "$work/play.$round.png")" = 160x120
  check "round $round: scripts/center saved its picture" test "$(size_of "$work/center.$round.png")" = 1280x1024
  check "round $round: scripts/play names the picture by its Linux path" \
    grep -qxF "saved $work/play.$round.png (160x120)" "$work/play.out"
  check "round $round: scripts/center names the picture by its Linux path" \
    grep -qxF "center: saved $work/center.$round.png" "$work/center.out"
  check "round $round: nothing failed to copy" eval '! grep -q "^cp: " "$work/play.out" "$work/center.out"'
done

checks_done
