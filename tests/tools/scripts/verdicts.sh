#!/usr/bin/env bash
# The gate's verdicts: each way a test program can end, run through
# scripts/wine-run in a CTest run of its own (verdict-case.sh, the probe
# program gate_probe.exe), must pass or fail CTest as the table says, and
# scripts/failure-summary (the end of a failed scripts/test run) must say
# why each failed one failed in wine-run's own words. A program passes only
# on its own whole result with no failure: a passing child's result in its
# file, an exit 0 without a whole result of its own, or an exit 0 with
# failures, fails it.
#   verdicts.sh <source-dir> <build-dir>
set -uo pipefail
root=$1
build=$2
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
probe=$build/tests/tools/scripts/gate_probe.exe
[ -f "$probe" ] || { echo "no $probe: build it first"; exit 2; }
work=$(mktemp -d /tmp/jov-verdicts.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The probe needs no display of its own: the run's session serves, or else
# one of its own.
if [ -z "${WINEPREFIX:-}" ]; then
  source "$root/scripts/wine-session" "$build" >/dev/null || exit 2
  trap 'jov_session_stop; rm -rf "$work"' EXIT
fi

# case | filter | JOV_PROBE_AFTER | Passed or Failed | what the summary says
# of it (phrases separated by ";", each one of a few separated by "~": Wine
# ends an access violation with exit code 5 or 0, by no rule seen)
cases=(
  "passes|Probe.Passes||Passed|"
  "slow_exit_killed|Probe.Passes|wait|Passed|"
  "fails|Probe.Fails||Failed|the failure this case is for"
  "child_then_exit_process_0|Probe.ChildPassesThenExitProcessZero||Failed|wine-run: gate_probe.exe exited with 0 after;wrote no whole test result of its own;the result in its file is not its own (a child's)"
  "child_then_terminate_self_0|Probe.ChildPassesThenTerminatesItselfWithZero||Failed|wine-run: gate_probe.exe exited with 0 after;the result in its file is not its own (a child's)"
  "child_then_killed|Probe.ChildPassesThenWaitsToBeKilled||Failed|wine-run: gate_probe.exe ended with exit code 137 (0x00000089, killed (SIGKILL));the result in its file is not its own (a child's)"
  "failures_then_exit_0|Probe.Fails|exit0|Failed|the failure this case is for;wine-run: gate_probe.exe exited with 0 though its own result counts 1 failed test(s)"
  "aborts|Probe.Aborts||Failed|wine-run: gate_probe.exe ended with exit code 3 (0x00000003, as abort() ends a program)"
  "access_violation|Probe.AccessViolation||Failed|wine: Unhandled page fault;wine-run: gate_probe.exe exited with 0 after~wine-run: gate_probe.exe ended with exit code 5 (0x00000005, the low bits of an access violation (0xC0000005))"
)
{
  for c in "${cases[@]}"; do
    IFS='|' read -r name filter after _ <<<"$c"
    printf 'add_test(%s "%s" "%s" "%s" "%s" "%s" "%s" "%s" "%s")\n' "$name" bash \
      "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/verdict-case.sh" "$root/scripts/wine-run" "$probe" "$work" \
      "$name" "$filter" "$after"
    printf 'set_tests_properties(%s PROPERTIES TIMEOUT 120)\n' "$name"
  done
} >"$work/CTestTestfile.cmake"
(cd "$work" && ctest --output-on-failure -j 4 >"$work/ctest.log" 2>&1)
summary=$("$root/scripts/failure-summary" "$work/ctest.log")
echo "-- the summary of the probe's run:"
echo "$summary"

for c in "${cases[@]}"; do
  IFS='|' read -r name _ _ verdict says <<<"$c"
  line=$(grep -E " Test +#[0-9]+: $name " "$work/ctest.log")
  check "$name: $verdict (CTest said: ${line##*: })" grep -q "$verdict" <<<"$line"
  if [ "$verdict" = Failed ]; then
    # The lines the summary printed for this program, up to the next one.
    said=$(awk -v n="   $name: " 'index($0, n) == 1 { on = 1; print; next } /^   [^ ]/ { on = 0 } on' <<<"$summary")
    IFS=';' read -r -a phrases <<<"$says"
    for phrase in "${phrases[@]}"; do
      IFS='~' read -r -a either <<<"$phrase"
      check "$name: the summary says \"${phrase//\~/\" or \"}\"" grep -qF "${either[@]/#/-e}" <<<"$said"
    done
  else
    check "$name: not in the summary" test -z "$(grep -F "   $name: " <<<"$summary")"
  fi
done
checks_done || { echo "-- the probe's whole run:"; cat "$work/ctest.log"; exit 1; }
