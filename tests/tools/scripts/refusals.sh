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
)

failed=0 passed=0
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
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
