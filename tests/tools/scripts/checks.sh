# Sourced by the script tests: counts checks and says which failed.
#   check "what is checked" command [args...]   ...   checks_done
failed=0 passed=0
check() {  # what, condition...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
# Waits until a condition holds, up to a number of seconds.
wait_until() {  # seconds condition...
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
# The commands run in a prefix of the script's own, copied from the test
# run's snapshot, with the build folder given; sets prefix.
own_prefix() {  # root build work
  prefix=$3/prefix
  local snapshot=${JOV_PREFIX_SNAPSHOT:-$2/wineprefix.snapshot}
  if [ -d "$snapshot" ]; then
    "$1/scripts/prefix-copy" "$snapshot" "$prefix"
  fi
  unset JOV_USE_DISPLAY
  export JOV_BUILD_DIR=$2 JOV_SESSION_PREFIX=$prefix
}
# The tally; the script's exit status is whether every check passed.
checks_done() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
