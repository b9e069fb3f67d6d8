#!/usr/bin/env bash
# scripts/center refuses what the player control would refuse, and a movie
# that is not there, with a message naming the value and a non-zero exit,
# before it installs, builds or starts anything: every program it could
# start is a stand-in here that leaves a mark when it runs.
#   center_refusals.sh <repository root> <scratch folder>
set -uo pipefail
root=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/bin"
for program in wine wineserver Xvfb cmake ninja ffmpeg apt-get sudo dpkg-query; do
  printf '#!/bin/sh\ntouch "%s/started-%s"\nexit 1\n' "$scratch" "$program" >"$scratch/bin/$program"
  chmod +x "$scratch/bin/$program"
done
export PATH="$scratch/bin:$PATH"
touch "$scratch/movie.avi"

passed=0 failed=0
# refused <what the message must hold> <arguments...>
refused() {
  local wanted=$1
  shift
  local status=0
  JOV_BUILD_DIR="$scratch/build" "$root/scripts/center" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  local started
  started=$(ls "$scratch" | grep '^started-' | sed 's/^started-//' | tr '\n' ' ')
  rm -f "$scratch"/started-*
  if [ "$status" -ne 0 ] && grep -qF -- "$wanted" "$scratch/err" && [ -z "$started" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: center $* -> exit $status, started: ${started:-nothing}" >&2
    sed 's/^/  stderr: /' "$scratch/err" >&2
  fi
}

movie=$scratch/movie.avi
refused '--mode "999" is not an output-mode index' --file "$movie" --mode 999
refused '--mode "20" is not an output-mode index' --file "$movie" --mode 20
refused '--mode "-1" is not an output-mode index' --file "$movie" --mode -1
refused '--mode "29" is not an output-mode index' --file "$movie" --mode 29
refused '--mode "red" is not an output-mode index' --file "$movie" --mode red
refused '--mode "" is not an output-mode index' --file "$movie" --mode ''
refused '--mode "99999999999999999999" is not' --file "$movie" --mode 99999999999999999999
refused '--mode "11 " is not' --file "$movie" --mode '11 '
refused '--library "6" is not a drawing library' --file "$movie" --library 6
refused '--library "-2" is not a drawing library' --file "$movie" --library -2
refused '--library "OpenGL" is not a drawing library' --file "$movie" --library OpenGL
refused '--library "3.5" is not a drawing library' --file "$movie" --library 3.5
refused 'center: --mode needs a value' --file "$movie" --mode
refused 'center: unknown option --size' --file "$movie" --size 640x480
refused "center: no such file: $scratch/missing.avi" --file "$scratch/missing.avi"
# Values the control takes pass these checks and reach the next refusal.
refused "center: no such file: $scratch/missing.avi" --mode 0 --library -1 --file "$scratch/missing.avi"
refused "center: no such file: $scratch/missing.avi" --mode 28 --library 5 --file "$scratch/missing.avi"

# Help is no refusal.
status=0
"$root/scripts/center" --help >"$scratch/out" 2>&1 || status=$?
if [ "$status" -eq 0 ] && grep -q '^usage: scripts/center' "$scratch/out"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: center --help -> exit $status" >&2
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
