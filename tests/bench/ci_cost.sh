#!/usr/bin/env bash
# What the landing gate costs: a clean clone of this repository's HEAD runs
# .ci/run (the README's test command) as CI does, and the whole run is timed.
# A benchmark, not a test: it prints, it does not judge.
#   tests/bench/ci_cost.sh quiet     nothing else runs beside it
#   tests/bench/ci_cost.sh busy [N]  N busy loops per core (default 1) beside it
#   tests/bench/ci_cost.sh two       the whole run held to cores 0 and 1
# Each run starts from a fresh clone in a new folder; the compiler cache
# (ccache, shared by every clone on this machine) is used as it is, so say
# whether it was empty (`ccache -C` empties it) when quoting a figure.
set -euo pipefail
mode=${1:-quiet}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/bench/busy_loops.sh"
clone=$(mktemp -d /tmp/jov-ci-cost.XXXXXX)
cleanup() {
  stop_busy_loops
  rm -rf "$clone"
}
trap cleanup EXIT
git clone -q "$root" "$clone/repo"
# CI lays shared/ beside the clone.
[ -d "$root/../shared" ] && cp -r "$root/../shared" "$clone/shared"
prefix=()
cores=$(nproc)
case "$mode" in
  quiet) ;;
  busy) start_busy_loops $(($(nproc) * ${2:-1})) ;;
  two) prefix=(taskset -c 0,1); cores=2 ;;
  *) echo "ci_cost: give quiet, busy or two" >&2; exit 2 ;;
esac
start=$SECONDS
status=0
(cd "$clone/repo" && CI=true "${prefix[@]}" bash .ci/run </dev/null >"$clone/ci.log" 2>&1) || status=$?
elapsed=$((SECONDS - start))
# A name no one else can have placed beforehand (mktemp makes the file).
log=$(mktemp "/tmp/jov-ci-cost-$mode-$(date +%Y%m%d-%H%M%S).XXXXXX.log")
cat "$clone/ci.log" >"$log"
chmod 644 "$log"
grep -E '^-- time:|^ +[0-9.]+ s  test_|tests passed|tests failed' "$clone/ci.log" || true
[ "$status" -eq 0 ] || grep -A3 -E '\*\*\*|FAILED' "$clone/ci.log" | head -n 60
echo "ci_cost: $mode${busy:+ (${#busy[@]} busy loops)}: .ci/run exited $status after $elapsed s ($((elapsed / 60)) min $((elapsed % 60)) s) on $cores of $(nproc) cores; the whole log: $log"
