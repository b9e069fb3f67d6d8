#!/usr/bin/env bash
# The README's commands on a machine with every core busy: one busy loop per
# core runs beside them while `scripts/play --mode AnaglyphRedCyan --out
# shot.png` and `scripts/center --out center.png` each run on their sample
# clips RUNS times (default 3). A benchmark, not a test: it prints each run's
# exit code, last line and time, and the load beside it; it does not judge.
#   tests/bench/busy_commands.sh [runs]
# The build folder is ./build unless JOV_BUILD_DIR names another; the
# pictures go to a folder of its own under /tmp.
set -uo pipefail
runs=${1:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d /tmp/jov-busy-commands.XXXXXX)
. "$root/tests/bench/busy_loops.sh"
trap stop_busy_loops EXIT
# Built before the loops start: what is measured is the commands, not the build.
build=${JOV_BUILD_DIR:-$root/build}
[ -f "$build/build.ninja" ] && cmake --build "$build" --target jovplay centershot >/dev/null
start_busy_loops "$(nproc)"
echo "busy_commands: ${#busy[@]} busy loops on $(nproc) cores; pictures in $out"
failed=0
for i in $(seq "$runs"); do
  for cmd in "play --mode AnaglyphRedCyan --out $out/shot-$i.png" "center --out $out/center-$i.png"; do
    start=$SECONDS
    # shellcheck disable=SC2086
    "$root/scripts/"$cmd >"$out/log" 2>&1
    status=$?
    [ "$status" = 0 ] || failed=$((failed + 1))
    printf 'run %s: scripts/%s: exit %s after %s s, load %s; %s\n' "$i" "$cmd" "$status" "$((SECONDS - start))" \
      "$(cut -d' ' -f1-3 /proc/loadavg)" "$(grep -v -e '^-- ' -e '^\[' -e '^ninja' "$out/log" | tail -n 1)"
    [ "$status" = 0 ] || sed 's/^/    /' "$out/log" | tail -n 5
  done
done
echo "busy_commands: $failed of $((runs * 2)) runs failed"
