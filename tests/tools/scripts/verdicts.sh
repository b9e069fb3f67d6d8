#!/usr/bin/env bash
# The gate's verdicts: each way a test program can end, run through
# scripts/wine-run in a CTest run of its own (verdict-case.sh, the probe
# program gate_probe.exe), must pass or fail CTest as the table says, and
# scripts/failure-summary (the end of a failed scripts/test run) must say
# why each failed one failed in wine-run's own words. A program passes only
# on its own whole result with no failure anywhere, at least one test passed
# and its own record of a whole passing run (after its tear-downs): a
# passing child's result in its file, an exit 0 without a whole result of
# its own, an exit 0 with failures, a filter that selects nothing, tests
# that all skip, a failing global set-up or suite tear-down (with or without
# the slow exit's kill), a non-zero exit after a passing result, a crash,
# hang or exit code of its own in its exit (a static object's destructor, a
# module's unload), a kill before its exit ran to its end, and a GoogleTest
# child (named by its path or bare name, filtered on its command line or in
# GTEST_FILTER) that tested nothing, ended itself or faulted in its exit
# each fail it. scripts/run-summary, the end of a scripts/test run, lists
# the skipped tests and says why each failed program failed.
#   verdicts.sh <source-dir> <build-dir> [exits]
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

# In this run's own folder: the skipped tests it names are not the outer
# run's.
export JOV_RESULT_DIR=$work

# case | filter | JOV_PROBE_AFTER | JOV_PROBE_FAIL | Passed or Failed | what
# the summary says of it (phrases separated by ";", each one of a few
# separated by "~": Wine ends an access violation with exit code 5 or 0, by
# no rule seen). "wait-after-exit" is the Wine server's kill of a slow exit,
# once the program's exit has run to its end; "wait" a kill before that.
# The cases on how a program ended its exit (verdicts.sh ... exits), and on
# what its result and record say (the rest): two CTest tests, each well
# within its limit on two busy cores.
result_cases=(
  "passes|Probe.Passes|||Passed|"
  "fails|Probe.Fails|||Failed|the failure this case is for"
  "child_then_exit_process_0|Probe.ChildPassesThenExitProcessZero|||Failed|wine-run: gate_probe.exe exited with 0 after;wrote no whole test result of its own;the result in its file is not its own (a child's)"
  "child_then_terminate_self_0|Probe.ChildPassesThenTerminatesItselfWithZero|||Failed|wine-run: gate_probe.exe exited with 0 after;the result in its file is not its own (a child's)"
  "child_then_killed|Probe.ChildPassesThenWaitsToBeKilled|||Failed|wine-run: gate_probe.exe ended with exit code 137 (0x00000089, killed (SIGKILL));the result in its file is not its own (a child's)"
  "failures_then_exit_0|Probe.Fails|exit0||Failed|the failure this case is for;wine-run: gate_probe.exe exited with 0 though its own result counts 1 failure(s)"
  "aborts|Probe.Aborts|||Failed|wine-run: gate_probe.exe ended with exit code 3 (0x00000003, as abort() ends a program)"
  "access_violation|Probe.AccessViolation|||Failed|wine: Unhandled page fault;wine-run: gate_probe.exe exited with 0 after~wine-run: gate_probe.exe ended with exit code 5 (0x00000005, the low bits of an access violation (0xC0000005))"
  "no_test_selected|NoSuch.*|||Failed|wine-run: gate_probe.exe ran no test: its filter selects none"
  "all_skipped|Probe.Skips|||Failed|wine-run: gate_probe.exe ran no test: every test it ran was skipped;wine-run: gate_probe.exe skipped Probe.Skips: the skip this case is for"
  "all_disabled|Probe.DISABLED_IsDisabled|||Failed|wine-run: gate_probe.exe ran no test: every test its filter selects is disabled (1 DISABLED_ test(s)"
  "environment_setup_fails|Probe.Passes||environment-setup|Failed|the set-up failure this case is for;wine-run: gate_probe.exe has a failure outside any test in its result"
  "environment_setup_fails_killed|Probe.Passes|wait|environment-setup|Failed|the set-up failure this case is for;wine-run: gate_probe.exe has a failure outside any test in its result;was killed (SIGKILL)"
  "suite_teardown_fails|ProbeSuite.Passes||suite-teardown|Failed|the tear-down failure this case is for;then ended with exit code 1 after;its own record of its run's end says the run failed outside its tests"
  "suite_teardown_fails_killed|ProbeSuite.Passes|wait|suite-teardown|Failed|then ended with exit code 137, killed (SIGKILL) after;its own record of its run's end says the run failed outside its tests"
  "children_test_nothing|Probe.ChildrenTestNothing|||Failed|gate_probe.exe\" --gtest_brief=1 --gtest_filter=NoSuch.*: exited with 0 but ran no test;--gtest_filter=Probe.Skips: exited with 0 but ran no test;child verdict: gate_probe.exe --gtest_brief=1 --gtest_filter=NoSuch.*: exited with 0 but ran no test;gate_probe.exe\" --gtest_brief=1: exited with 0 but ran no test"
)
exit_cases=(
  "slow_exit_killed|Probe.Passes|wait-after-exit||Passed|"
  "killed_before_its_exit_ended|Probe.Passes|wait||Failed|was killed (SIGKILL) after;before its exit had run to its end: not the Wine server's kill of a slow exit"
  "exit_0_before_its_record|Probe.Passes|exit0-before-record||Failed|exited with 0 after it wrote its result with every test passed, but it left no record of its run's end"
  "static_destructor_crashes|Probe.Passes|static-crash||Failed|wine: Unhandled page fault;an error was raised in its exit (a static object's destructor, an atexit handler or a module's unload): 0xC0000005 in gate_probe.exe+0x"
  "module_unload_crashes|Probe.Passes|module-crash||Failed|an error was raised in its exit (a static object's destructor, an atexit handler or a module's unload): 0xC0000005 in gate_probe_module.dll+0x"
  "exit_hangs|Probe.Passes|static-hang||Failed|had recorded its run's end, then its exit hung: it was still running;its exit hung (above)"
  "exit_137_chosen|Probe.Passes|exit137||Failed|ended itself with exit code 137, which it chose in its exit"
  "terminates_itself_with_0|Probe.Passes|terminate0||Failed|exited with 0 before its exit had run to its end"
  "passes_then_exit_1|Probe.Passes|exit1||Failed|wine-run: gate_probe.exe wrote its own result with every test passed and recorded a whole passing run, then ended itself with exit code 1, which it chose in its exit"
  "children_end_badly|Probe.ChildrenEndBadly|||Failed|--gtest_filter=Probe.EndsItselfWithZero: exited with 0 but left no record of its run's end;--gtest_filter=Probe.Passes: exited with 0 after a whole passing run, but an error was raised in its exit (a static object's destructor, an atexit handler or a module's unload): 0xC0000005 in gate_probe_module.dll+0x;--gtest_filter=Probe.Passes: exited with 0 after a whole passing run, but its exit did not run to its end"
)
if [ "${3:-}" = exits ]; then
  cases=("${exit_cases[@]}")
else
  cases=("${result_cases[@]}")
fi
# A script test (tests/tools/scripts) that fails says which of its checks
# failed in its own "FAILED: " lines; the summary repeats them.
script_says="FAILED: the check this case is for"
{
  for c in "${cases[@]}"; do
    IFS='|' read -r name filter after fail _ <<<"$c"
    printf 'add_test(%s "%s" "%s" "%s" "%s" "%s" "%s" "%s" "%s" "%s")\n' "$name" bash \
      "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/verdict-case.sh" "$root/scripts/wine-run" "$probe" "$work" \
      "$name" "$filter" "$after" "$fail"
    printf 'set_tests_properties(%s PROPERTIES TIMEOUT 120)\n' "$name"
  done
  [ "${3:-}" = exits ] ||
    printf 'add_test(script_check_fails bash -c "echo \\"one line of its output\\"; echo \\"%s\\"; echo \\"1 passed, 1 failed\\"; exit 1")\n' \
    "$script_says"
} >"$work/CTestTestfile.cmake"
(cd "$work" && ctest --output-on-failure -j 4 >"$work/ctest.log" 2>&1)
# The end of a scripts/test run as it prints it for a failed run.
ending=$("$root/scripts/run-summary" "$work/ctest.log" "$work" 1)
echo "-- the end of the probe's run:"
echo "$ending"
summary=$(sed -n '/^-- why each failed program failed:$/,$p' <<<"$ending" | tail -n +2)

# The lines the summary printed for a program, up to the next one.
said_of() {
  awk -v n="   $1: " 'index($0, n) == 1 { on = 1; print; next } /^   [^ ]/ { on = 0 } on' <<<"$summary"
}
for c in "${cases[@]}"; do
  IFS='|' read -r name _ _ _ verdict says <<<"$c"
  line=$(grep -E " Test +#[0-9]+: $name " "$work/ctest.log")
  check "$name: $verdict (CTest said: ${line##*: })" grep -q "$verdict" <<<"$line"
  if [ "$verdict" = Failed ]; then
    said=$(said_of "$name")
    IFS=';' read -r -a phrases <<<"$says"
    for phrase in "${phrases[@]}"; do
      IFS='~' read -r -a either <<<"$phrase"
      check "$name: the summary says \"${phrase//\~/\" or \"}\"" grep -qF "${either[@]/#/-e}" <<<"$said"
    done
  else
    check "$name: not in the summary" test -z "$(grep -F "   $name: " <<<"$summary")"
  fi
done
if [ "${3:-}" != exits ]; then
  check "script_check_fails: the summary repeats its \"$script_says\"" grep -qF "$script_says" <<<"$(said_of script_check_fails)"
  # What scripts/test lists at its end: each skipped test with its reason,
  # before why each failed program failed.
  check "the end of the run lists the skipped test with its reason" \
    grep -qxF "   gate_probe.exe skipped Probe.Skips: the skip this case is for" \
    <<<"$(sed -n '/^-- the tests that were skipped, and why:$/,/^-- /p' <<<"$ending")"
  check "the end of the run names the slowest programs" grep -qx -- "-- the five slowest test programs:" <<<"$ending"
fi
checks_done || { echo "-- the probe's whole run:"; cat "$work/ctest.log"; exit 1; }
