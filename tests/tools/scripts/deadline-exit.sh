#!/usr/bin/env bash
# The player given a movie cut inside its first frame (the platform's parser
# waits for the rest of that frame without a limit) ends after its decoder
# deadline with exit code 1, as the shell that started it sees it, on every
# run: eight runs, four at once, in a Wine session of their own. The process
# ends with a worker still inside the parser; its end must not fault.
#   deadline-exit.sh <source-dir> <build-dir>
set -uo pipefail
root=$1
build=$2
work=$(mktemp -d /tmp/jov-deadline-exit.XXXXXX)
trap 'rm -rf "$work"' EXIT
snapshot=${JOV_PREFIX_SNAPSHOT:-$build/wineprefix.snapshot}
if [ -d "$snapshot" ]; then
  "$root/scripts/prefix-copy" "$snapshot" "$work/prefix"
fi
unset JOV_USE_DISPLAY
export JOV_SESSION_PREFIX=$work/prefix
# The session sets an EXIT trap of its own in place of this script's: the
# work folder (a prefix copy of some 700 MB) goes with the session.
if ! source "$root/scripts/wine-session" "$build" >/dev/null; then
  jov_session_stop
  rm -rf "$work"
  exit 2
fi
trap 'jov_session_stop; rm -rf "$work"' EXIT

# The README's sample clip, cut to its first 10 KB (its headers and the start
# of the first JPEG frame).
ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=480x270:rate=25 \
  -f lavfi -i smptebars=size=480x270:rate=25 -filter_complex '[0][1]hstack' -t 1 \
  -c:v mjpeg -q:v 3 "$work/whole.avi" || exit 2
head -c 10240 "$work/whole.avi" >"$work/cut.avi"
# Both names turned into Windows ones once, before the runs: four winepath
# calls at once in a fresh session have been seen to print Wine's "could not
# be started" lines in place of a name.
windows_name() {  # unix-path: its Windows name; says why and fails when winepath gives none
  local name
  name=$(winepath -w "$1") && [[ $name == [A-Z]:\\* ]] && echo "$name" && return
  echo "winepath could not name $1: $name" >&2
  return 1
}
cut=$(windows_name "$work/cut.avi") || exit 2
never=$(windows_name "$work/never.png") || exit 2

failed=0
for round in 1 2; do
  runs=()
  for run in 1 2 3 4; do
    (
      wine "$build/tools/jovplay/jovplay.exe" --file "$cut" --out "$never" \
        >"$work/out.$round.$run" 2>&1
      echo $? >"$work/status.$round.$run"
    ) &
    runs+=($!)
  done
  wait "${runs[@]}"
  for run in 1 2 3 4; do
    status=$(cat "$work/status.$round.$run")
    if [ "$status" != 1 ] || ! grep -q 'the decoder did not answer within' "$work/out.$round.$run"; then
      echo "FAILED: run $run of round $round exited $status (1 expected)"
      grep -a -v -e '^ALSA' -e 'fixme' "$work/out.$round.$run"
      failed=$((failed + 1))
    fi
  done
done
[ ! -e "$work/never.png" ] || { echo "FAILED: a picture was saved"; failed=$((failed + 1)); }
echo "$((8 - failed)) of 8 runs ended with exit code 1"
[ "$failed" = 0 ]
