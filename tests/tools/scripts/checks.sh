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
# The tally; the script's exit status is whether every check passed.
checks_done() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
