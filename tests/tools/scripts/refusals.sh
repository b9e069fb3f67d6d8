#!/usr/bin/env bash
# scripts/play and scripts/center refuse wrong arguments at once, before
# anything is installed, built or started under Wine: each case of the table
# must end with its exit code, print the line that says what is wrong, print
# the script's own usage where an argument was wrong (never the player's),
# and never reach the build (which would make the build folder before Wine
# could start). Last, the build each of scripts/build, play and center
# starts runs as many jobs at once as a user's CMAKE_BUILD_PARALLEL_LEVEL
# says, and one per core without it (a stand-in cmake notes what it is asked).
#   refusals.sh <source-dir>
set -uo pipefail
root=$1
work=$(mktemp -d /tmp/jov-refusals.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/a folder"
printf 'not a movie' > "$work/movie.avi"
# Names a Windows program cannot be given (Wine would refuse them only once
# the program runs): the movie's own, its folder's, the picture's.
printf 'not a movie' > "$work/say \"hi\".avi"
mkdir "$work/what?"
printf 'not a movie' > "$work/what?/clip.avi"
printf 'not a movie' > "$work/tab"$'\t'"bed.avi"

# script | arguments (one per line) | exit code | text that must appear | usage?
cases=(
  "play|--size
0x0|2|play: --size 0x0: the width and the height must be at least 1 pixel|usage"
  "play|--size
99999x99999|2|play: --size 99999x99999: the width and the height must be at most 16384 pixels|usage"
  "play|--size
640|2|play: --size takes WIDTHxHEIGHT in pixels|usage"
  "play|--mode
NoSuchMode|2|play: unknown --mode \"NoSuchMode\"; valid: RowInterlaced, ColumnInterlaced|usage"
  "play|--layout
Sideways|2|play: unknown --layout \"Sideways\"; valid: VHalfRL|usage"
  "play|--layout
6|2|play: unknown --layout \"6\"|usage"
  "play|--library
Vulkan|2|play: unknown --library \"Vulkan\"|usage"
  "play|--fiel
x.avi|2|play: unknown option --fiel|usage"
  "play|--out|2|play: --out needs a value|usage"
  "play|--file
$work/a folder|2|play: cannot play $work/a folder: it is a folder, not a movie file|"
  "play|--file
$work/no such movie.avi|2|play: cannot play $work/no such movie.avi: no such file|"
  "play|--file
$work/movie.avi
--out
$work/missing/shot.png|2|play: cannot save the picture as $work/missing/shot.png: the folder $work/missing does not exist|"
  "play|--out
$work/a folder|2|play: cannot save the picture as $work/a folder: it is a folder|"
  "center|--mode
20|2|center: unknown --mode \"20\"; valid: RowInterlaced, ColumnInterlaced|usage"
  "center|--mode
NoSuchMode|2|center: unknown --mode \"NoSuchMode\"|usage"
  "play|--file|2|play: --file needs a value|usage"
  "play|--file
--mode
HLR|2|play: --file needs a value|usage"
  "play|--file
|2|play: --file needs a value|usage"
  "play|--out
shot.jpgx|2|play: cannot save the picture as shot.jpgx: the picture is saved as PNG or JPEG, so give a .png or .jpg name|"
  "play|--timeout
soon|2|play: --timeout takes a number of seconds from 0 (no limit) to 86400|usage"
  "play|--wait
-5|2|play: --wait takes a number of seconds from 0 (no limit) to 86400|usage"
  "center|--file|2|center: --file needs a value|usage"
  "center|--layout
Sideways|2|center: unknown --layout \"Sideways\"; valid: |usage"
  "center|--layout|2|center: --layout needs a value|usage"
  "center|--timeout
0|2|center: --timeout takes a number of seconds from 1 to 86400|usage"
  "center|--out
$work/center.gif|2|center: cannot save the picture as $work/center.gif: the picture is saved as PNG or JPEG|"
  "center|--library
6|2|center: unknown --library \"6\"; valid: GDI, DrawDib|usage"
  "center|--speed
2|2|center: unknown option --speed|usage"
  "center|--file
$work/a folder|2|center: cannot play $work/a folder: it is a folder, not a movie file|"
  "center|--out
$work/missing/center.png|2|center: cannot save the picture as $work/missing/center.png: the folder $work/missing does not exist|"
  "center|--file
$work/say \"hi\".avi|2|center: cannot play $work/say \"hi\".avi: its name or its folder's holds the character \", which a Windows name cannot hold|"
  "play|--file
$work/what?/clip.avi|2|play: cannot play $work/what?/clip.avi: its name or its folder's holds the character ?, which a Windows name cannot hold|"
  "center|--file
$work/tab"$'\t'"bed.avi|2|holds a control character (a tab or a line break, say), which a Windows name cannot hold|"
  "play|--out
$work/a>b.png|2|play: cannot save the picture as $work/a>b.png: its name or its folder's holds the character >|"
  "center|--out
$work/x:y.png|2|center: cannot save the picture as $work/x:y.png: its name or its folder's holds the character :|"
)

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
for c in "${cases[@]}"; do
  IFS='|' read -r -d '' script argtext code said usage <<<"$c"
  usage=${usage%$'\n'}
  mapfile -t args <<<"$argtext"
  output=$(JOV_BUILD_DIR="$work/no-build" timeout 60 "$root/scripts/$script" "${args[@]}" 2>&1)
  status=$?
  wrong=()
  [ "$status" = "$code" ] || wrong+=("exit code $status, not $code")
  grep -qF -- "$said" <<<"$output" || wrong+=("no line: $said")
  if [ -n "$usage" ]; then
    grep -q "^usage: scripts/$script " <<<"$output" || wrong+=("no usage of scripts/$script")
  fi
  grep -q "usage: jovplay" <<<"$output" && wrong+=("the player's usage")
  grep -q -e '^-- ' <<<"$output" && wrong+=("went on to install or build")
  [ -e "$work/no-build" ] && wrong+=("made the build folder")
  if [ ${#wrong[@]} -gt 0 ]; then
    failed=$((failed + 1))
    printf 'FAILED: scripts/%s %s\n' "$script" "${args[*]}"
    printf '  %s\n' "${wrong[@]}"
    printf '  it said:\n%s\n' "$output" | sed 's/^/    /'
  else
    passed=$((passed + 1))
  fi
done

# The build's jobs: a stand-in cmake on the PATH notes each call and fails,
# which ends the script there; the build folder looks configured.
mkdir -p "$work/bin" "$work/jobs-build"
touch "$work/jobs-build/build.ninja"
cat >"$work/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
echo "$*" >>"$JOBS_CALLS"
exit 1
CMAKE
chmod +x "$work/bin/cmake"
for script in build play center; do
  for level in "" 3; do
    export JOBS_CALLS=$work/calls.$script.$level
    : >"$JOBS_CALLS"
    args=()
    [ "$script" = build ] && args=("$work/jobs-build")
    env -u CI -u CMAKE_BUILD_PARALLEL_LEVEL ${level:+CMAKE_BUILD_PARALLEL_LEVEL=$level} PATH="$work/bin:$PATH" \
      JOV_BUILD_DIR="$work/jobs-build" timeout 60 "$root/scripts/$script" "${args[@]}" >/dev/null 2>&1
    call=$(grep -m 1 -e '--build' "$JOBS_CALLS")
    wanted="-j ${level:-$(nproc)}"
    jobs=$(grep -o -e '-j [^ ]*' <<<"$call" | tr '\n' ' ')
    if [ "$jobs" = "$wanted " ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED: scripts/$script with CMAKE_BUILD_PARALLEL_LEVEL=\"$level\" built with \"$jobs\", not \"$wanted\" ($call)"
    fi
  done
done

# The commands' surroundings, with stand-ins for cmake and Wine's commands
# on the PATH (each notes its call in $CALLS): nothing is built and no
# Windows program runs, so each case costs seconds.
gone() {  # pids: none of them runs
  local p
  for p in "$@"; do
    [ -e "/proc/$p" ] && [ "$(cat "/proc/$p/stat" 2>/dev/null | awk '{print $3}')" != Z ] && return 1
  done
  return 0
}
lines_in() { [ "$(wc -l <"$1")" = "$2" ]; }
stand=$work/stand-ins
mkdir -p "$stand"
cat >"$stand/cmake" <<'CMAKE'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
# A build that runs on: two compilers of its own, noted by their ids.
if [ "$1" = --build ] && [ -n "${BUILD_RUNS:-}" ]; then
  sleep 300 &
  echo $! >>"$BUILD_RUNS"
  sleep 300 &
  echo $! >>"$BUILD_RUNS"
  wait
fi
exit 0
CMAKE
cat >"$stand/wineboot" <<'WINE'
#!/usr/bin/env bash
echo "wineboot $*" >>"$CALLS"
sleep 2
mkdir -p "$WINEPREFIX"
WINE
cat >"$stand/wineserver" <<'WINE'
#!/usr/bin/env bash
exit 0
WINE
cat >"$stand/wine" <<'WINE'
#!/usr/bin/env bash
echo "wine $*" >>"$CALLS"
# The session's warm-up, held as long as the case asks.
if [ "$1" = cmd ] && [ -n "${WARM_UP:-}" ]; then
  echo $$ >>"$WARM_UP"
  exec sleep 30
fi
exit 0
WINE
chmod +x "$stand"/*
export CALLS=$work/calls
sandbox() {  # command... &: with the stand-ins first on the PATH (run in the background only)
  exec env -u CI -u JOV_SESSION_PREFIX PATH="$stand:$PATH" JOV_BUILD_DIR="$work/jobs-build" "$@"
}

# Without Wine on the PATH (every command of /usr/bin but Wine's), each
# command says so in one line with what to do, before it builds.
mkdir -p "$work/no-wine"
for f in /usr/bin/* /bin/*; do
  case ${f##*/} in wine* | cmake) continue ;; esac
  [ -e "$work/no-wine/${f##*/}" ] || ln -s "$f" "$work/no-wine/${f##*/}"
done
ln -s "$stand/cmake" "$work/no-wine/cmake"
for script in play center; do
  : >"$CALLS"
  output=$(env -u CI PATH="$work/no-wine" JOV_BUILD_DIR="$work/jobs-build" timeout 60 "$root/scripts/$script" 2>&1)
  status=$?
  check "scripts/$script without Wine exits 1 (it exited $status)" test "$status" = 1
  check "scripts/$script without Wine says so in one line with what to do (it said: $output)" \
    test "$output" = "$script: wine is not installed or not on PATH: run scripts/install-deps (it installs Wine), or add the folder that holds Wine's commands to PATH"
  check "scripts/$script without Wine built nothing" eval '! grep -q -- --build "$CALLS"'
done

# Killed outright while it builds (no watchdog runs yet), a command leaves
# no part of the build running.
for script in play center; do
  : >"$CALLS"
  export BUILD_RUNS=$work/build-runs.$script
  : >"$BUILD_RUNS"
  sandbox "$root/scripts/$script" --file "$work/movie.avi" --out "$work/never.png" >/dev/null 2>&1 &
  pid=$!
  if wait_until 60 lines_in "$BUILD_RUNS" 2; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    # shellcheck disable=SC2046
    check "scripts/$script killed while it builds leaves no part of the build running 5 s later" \
      wait_until 5 gone $(cat "$BUILD_RUNS")
  else
    check "scripts/$script started its build" false
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
  fi
  # shellcheck disable=SC2046
  kill $(cat "$BUILD_RUNS") 2>/dev/null
  unset BUILD_RUNS
done

# Two commands started at once on a prefix not yet made: one makes it, the
# other waits for it and uses it.
: >"$CALLS"
both=()
for i in 1 2; do
  sandbox JOV_SESSION_PREFIX="$work/shared-prefix" JOV_USE_DISPLAY=:0 \
    bash -c 'source "$1/scripts/wine-session" "$2"' session "$root" "$work/jobs-build" >"$work/session.$i" 2>&1 &
  both+=($!)
done
wait "${both[@]}"
made=$(cat "$work/session.1" "$work/session.2" | grep -c '^-- making Wine prefix')
check "two sessions started at once made their prefix once (made $made times; wineboot ran $(grep -c '^wineboot' "$CALLS") times)" \
  test "$made" = 1 -a "$(grep -c '^wineboot' "$CALLS")" = 1
check "both sessions found it ready" test -f "$work/shared-prefix/.jov-ready-2"

# A stop during the session's warm-up (its first Windows program) ends the
# command within 2 s.
for script in play center; do
  : >"$CALLS"
  export WARM_UP=$work/warm-up.$script
  : >"$WARM_UP"
  sandbox JOV_SESSION_PREFIX="$work/shared-prefix" JOV_USE_DISPLAY=:0 "$root/scripts/$script" \
    --file "$work/movie.avi" --out "$work/never.png" >/dev/null 2>"$work/err" &
  pid=$!
  if wait_until 60 test -s "$WARM_UP"; then
    started=$(date +%s%N)
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    took=$((($(date +%s%N) - started) / 1000000))
    check "scripts/$script stopped in its warm-up exits 143 (it exited $status)" test "$status" = 143
    check "scripts/$script stopped in its warm-up ended within 2 s (it took $took ms)" test "$took" -le 2000
    # shellcheck disable=SC2046
    check "scripts/$script stopped in its warm-up left no warm-up running 2 s later" wait_until 2 gone $(cat "$WARM_UP")
  else
    check "scripts/$script reached its warm-up ($(cat "$work/err"))" false
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
  fi
  # shellcheck disable=SC2046
  kill $(cat "$WARM_UP") 2>/dev/null
  unset WARM_UP
done

checks_done
