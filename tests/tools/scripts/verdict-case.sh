#!/usr/bin/env bash
# One run of the gate's probe program through scripts/wine-run, as CTest runs
# a test program (verdicts.sh makes a CTest run of these):
#   verdict-case.sh <wine-run> <probe.exe> <work-dir> <case> <gtest-filter> [after] [fail]
# [after] and [fail] are the probe's JOV_PROBE_AFTER and JOV_PROBE_FAIL.
# Once the probe makes its mark file (a case that waits to be killed), its
# Wine process is killed with SIGKILL, as the Wine server kills a slow exit
# or a limit a kill: what wine-run then answers is the case's result.
set -uo pipefail
wine_run=$1 probe=$2 work=$3 name=$4 filter=$5 after=${6:-} fail=${7:-}
mark=$work/mark.$name
rm -f "$mark"
# No time limit of an outer run reaches the probe; one whose exit hangs gets
# a short one, which scripts/wine-run's watch of the exit ends it before.
unset _JOV_DEADLINE JOV_TEST_TIME_LIMIT
[ "$after" != static-hang ] || export JOV_TEST_TIME_LIMIT=60
export JOV_PROBE_AFTER=$after JOV_PROBE_FAIL=$fail JOV_PROBE_MARK="Z:${mark//\//\\}"
"$wine_run" "$probe" --gtest_brief=1 "--gtest_filter=$filter" &
run=$!
while kill -0 "$run" 2>/dev/null; do
  if [ -e "$mark" ]; then
    # The probe's own Wine process: it has the mark in its environment and
    # runs Wine's loader (wine-run's shell has the mark too, but runs bash).
    for environ in $(grep -lsFxz "JOV_PROBE_MARK=$JOV_PROBE_MARK" /proc/[0-9]*/environ); do
      pid=${environ#/proc/}
      pid=${pid%/environ}
      case $(readlink "/proc/$pid/exe" 2>/dev/null) in
        */wine*) kill -KILL "$pid" 2>/dev/null ;;
      esac
    done
    break
  fi
  sleep 0.1
done
wait "$run"
