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
# A movie that may play (a frame of AVI), as far as the commands tell before
# they build.
ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=5 -frames:v 1 -c:v mjpeg "$work/movie.avi" ||
  exit 2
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
gxx=$(command -v g++)
cat >"$stand/cmake" <<'CMAKE'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
if [ "$1" = --build ]; then
  # What a compiler says of the sources: the build's log's, not the user's.
  echo "x.cpp:1:1: warning: a compiler's note"
  echo "x.cpp:1:1: warning: a compiler's note on stderr" >&2
  if [ -n "${BUILD_FAILS:-}" ]; then
    echo "FAILED: tools/jovplay/CMakeFiles/jovplay.dir/jovplay.cpp.obj"
    echo "x.cpp:2:1: error: a compiler's error"
    exit 1
  fi
fi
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
# The host's compiler (it builds the movie file checker), held on request.
cat >"$stand/g++" <<GXX
#!/usr/bin/env bash
echo "g++ \$*" >>"\$CALLS"
if [ -n "\${COMPILE_HOLD:-}" ]; then
  echo \$\$ >>"\$COMPILE_HOLD"
  exec sleep 30
fi
exec "$gxx" "\$@"
GXX
cat >"$stand/wineboot" <<'WINE'
#!/usr/bin/env bash
echo "wineboot $*" >>"$CALLS"
mkdir -p "$WINEPREFIX/drive_c/users"
echo "[Software]" >"$WINEPREFIX/system.reg"
# The making of the prefix, held on request.
if [ -n "${PREFIX_HOLD:-}" ]; then
  echo $$ >>"$PREFIX_HOLD"
  exec sleep 30
fi
sleep 2
WINE
# The session's server: with SERVER_WRITES, one that writes the prefix's
# registry all the time, as Wine's server saves it (a new file renamed over
# the old), and marks the prefix as served (.served); wineserver -k ends it.
cat >"$stand/wineserver" <<'WINE'
#!/usr/bin/env bash
case $1 in
  -f)
    [ -n "${SERVER_WRITES:-}" ] || exit 0
    echo $$ >"$WINEPREFIX/.served"
    end=$((SECONDS + 300))
    while [ $SECONDS -lt $end ]; do
      for i in 1 2 3 4 5 6 7 8 9; do
        echo "[Software] $RANDOM" >"$WINEPREFIX/reg$i.tmp"
        mv "$WINEPREFIX/reg$i.tmp" "$WINEPREFIX/system.reg"
      done
      sleep 0.01
    done
    ;;
  -k)
    [ -f "$WINEPREFIX/.served" ] && kill "$(cat "$WINEPREFIX/.served")" 2>/dev/null
    ;;
esac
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
# The player or the program, held on request.
case $1 in
  *jovplay.exe | *centershot.exe)
    if [ -n "${PROGRAM_HOLD:-}" ]; then
      echo $$ >>"$PROGRAM_HOLD"
      exec sleep 30
    fi
    ;;
esac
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
declare -A linked=()
for f in /usr/bin/* /bin/*; do
  case ${f##*/} in wine* | cmake) continue ;; esac
  [ -n "${linked[${f##*/}]:-}" ] || linked[${f##*/}]=$f
done
# (One ln for them all: a few thousand of them cost a minute on a busy
# machine.)
ln -s -t "$work/no-wine" "${linked[@]}"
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

# Files that cannot play are refused in seconds, before anything is built
# or Wine starts (no stand-in is called but the host's compiler, which
# builds the movie file checker into the build folder once), by both
# commands in the same line with the tools' code; files that may play go on
# to the build. The first case includes the checker's build.
ffmpeg_make() {  # file ffmpeg-output-options...
  local file=$1
  shift
  ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=160x120:rate=25 -t 1 "$@" "$work/$file"
}
ffmpeg_make default.mpg &&
  ffmpeg_make bare.m2v -c:v mpeg2video &&
  ffmpeg_make program.mpg -c:v mpeg2video -f vob &&
  ffmpeg_make transport.ts -c:v mpeg2video &&
  ffmpeg_make clip.mp4 -c:v mpeg4 &&
  ffmpeg_make clip.wmv -c:v wmv2 &&
  ffmpeg_make clip.mkv -c:v mjpeg &&
  ffmpeg_make clip.y4m -pix_fmt yuv420p &&
  ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -pix_fmt yuv420p \
    "$work/clip.dv" &&
  ffmpeg_make still.jpg -frames:v 1 || exit 2
printf 'this is text, not a movie\n' >"$work/text.mp4"
: >"$work/empty.avi"
# file | what the line says of it | its code
refused=(
  "default.mpg|it is an MPEG-1 system stream (ffmpeg's own .mpg), which the system's DirectShow here cannot read, whatever video and sound it holds: convert it, for example to MP4 or MKV (ffmpeg -n -i $work/default.mpg -c:v libx264 $work/default.mp4)|0x80040218"
  "bare.m2v|it is a bare MPEG-2 video stream (no container), of which the system's DirectShow here decodes no frame: convert it|0x80040255"
  "program.mpg|it is an MPEG-2 program stream, which the system's DirectShow here cannot read|0x80040218"
  "transport.ts|it is an MPEG transport stream, which the system's DirectShow here cannot read|0x80040218"
  "text.mp4|it is not a movie (it starts like no format this system reads)|0x80040218"
  "empty.avi|the file is empty (0 bytes)|0x80040218"
  "still.jpg|it is a still picture (JPEG), not a movie: make a movie of it first|0x80040255"
)
kind_build=$work/kind-build
for r in "${refused[@]}"; do
  IFS='|' read -r file words code <<<"$r"
  said=""
  for script in play center; do
    : >"$CALLS"
    started=$(date +%s%N)
    output=$(sandbox JOV_BUILD_DIR="$kind_build" timeout 60 "$root/scripts/$script" --file "$work/$file" \
      --out "$work/never.png" 2>&1)
    status=$?
    took=$((($(date +%s%N) - started) / 1000000))
    what="scripts/$script on $file"
    echo "$what: exit $status after $took ms: $output"
    check "$what exits 1 (it exited $status)" test "$status" = 1
    check "$what says what it is in one line, with its code" \
      eval '[[ $output == "$script: cannot play $work/$file: $words"*" ($code)" && $output != *$'"'\n'"'* ]]'
    check "$what is refused within 10 s (it took $took ms)" test "$took" -le 10000
    check "$what neither builds nor starts Wine ($(grep -v '^g++' "$CALLS" | tr '\n' ' '))" \
      eval '! grep -q -v "^g++" "$CALLS"'
    if [ -z "$said" ]; then
      said=${output#play: }
    else
      check "scripts/center on $file says what scripts/play says" test "${output#center: }" = "$said"
    fi
  done
done
check "the movie file checker was built once for all these" test "$(ls "$kind_build/host" | wc -l)" = 1
# Movies that play: on to the build (which fails here, and says so in a
# line that names its log, with the log's lines that say what failed, and
# none of the compiler's notes), .y4m and DV (measured to play, without a
# container) among them. Both commands check a movie alike: each
# kind through scripts/play, one through scripts/center.
for run in "movie.avi play" "clip.mp4 play" "clip.wmv play" "clip.mkv play" "clip.y4m play" "clip.dv play" \
  "clip.mp4 center"; do
  read -r file script <<<"$run"
  {
    : >"$CALLS"
    output=$(sandbox JOV_BUILD_DIR="$kind_build" BUILD_FAILS=1 timeout 60 "$root/scripts/$script" \
      --file "$work/$file" --out "$work/never.png" 2>&1)
    status=$?
    what="scripts/$script on $file"
    log=$kind_build/$script-build.log
    check "$what goes on to the build ($(tr '\n' ' ' <"$CALLS"))" grep -q -- '^cmake --build' "$CALLS"
    check "$what: a failed build exits 1 (it exited $status)" test "$status" = 1
    check "$what: a failed build says so and names its log ($output)" \
      grep -qxF "$script: the build of $([ "$script" = play ] && echo jovplay || echo centershot) failed; what cmake and the compiler said is in $log" <<<"$output"
    check "$what: a failed build shows what failed ($output)" grep -qF "  x.cpp:2:1: error: a compiler's error" <<<"$output"
    check "$what: the compiler's notes are not in the output ($output)" eval '! grep -q warning <<<"$output"'
    check "$what: the compiler's notes are in the log" grep -qF "warning: a compiler's note on stderr" "$log"
  }
done

# A stop at any step ends the command within 2 s with its line and exit
# code, and leaves nothing running or lying about: each step is held by a
# stand-in (which notes its id) until the stop. Ctrl-C is SIGINT to the
# command's process group (job control, as in a terminal).
set -m
stopped_at() {  # script signal step hold-variable [env...]
  local script=$1 signal=$2 step=$3 hold=$4 pid started status took code words=SIGTERM
  shift 4
  local held=$work/held.$script.$hold
  : >"$held"
  : >"$CALLS"
  sandbox "$hold=$held" "$@" "$root/scripts/$script" --file "$work/movie.avi" --out "$work/never.png" \
    >"$work/out" 2>"$work/err" &
  pid=$!
  local what="scripts/$script stopped by SIG$signal while $step"
  if wait_until 60 test -s "$held"; then
    started=$(date +%s%N)
    if [ "$signal" = INT ]; then
      kill -INT -- "-$pid"
      words="Ctrl-C (SIGINT)"
    else
      kill -TERM "$pid"
    fi
    wait "$pid"
    status=$?
    took=$((($(date +%s%N) - started) / 1000000))
    code=$((128 + $(kill -l "$signal")))
    check "$what exits $code (it exited $status)" test "$status" = "$code"
    check "$what ends within 2 s (it took $took ms)" test "$took" -le 2000
    check "$what says so on its last line ($(tr '\n' '|' <"$work/err"))" \
      test "$(tail -n 1 "$work/err")" = "$script: stopped by $words"
    # shellcheck disable=SC2046
    check "$what leaves nothing of the step running 2 s later" wait_until 2 gone $(cat "$held")
    check "$what leaves no folder of its own" eval '! grep -lsx "$pid .*" /tmp/jov-center.*/owner'
  else
    check "$what reached the step ($(cat "$work/err"))" false
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
  fi
  # shellcheck disable=SC2046
  kill $(cat "$held") 2>/dev/null
}
# Each step once, the steps that differ between the two commands (making
# the prefix, which scripts/center makes for its copy; the warm-up) for
# each; a stop while the player or the program runs is stopping.sh's.
stopped_at play INT "it builds the movie file checker" COMPILE_HOLD JOV_BUILD_DIR="$work/fresh-build"
check "scripts/play stopped there left no part of the checker" \
  eval '[ -z "$(ls "$work/fresh-build/host" 2>/dev/null)" ]'
stopped_at center TERM "it builds" BUILD_RUNS
ready=$work/shared-prefix
for script in play center; do
  signal=INT other=TERM
  [ "$script" = center ] && signal=TERM other=INT
  stopped_at "$script" "$signal" "it makes the Wine prefix" PREFIX_HOLD JOV_SESSION_PREFIX="$work/half-made" \
    JOV_USE_DISPLAY=:0
  check "scripts/$script stopped there left no half-made prefix" test ! -e "$work/half-made"
  stopped_at "$script" "$other" "Wine warms up" WARM_UP JOV_SESSION_PREFIX="$ready" JOV_USE_DISPLAY=:0
done
# The build's own prefix stopped while it is made: neither it nor its copy
# kept aside is left half made.
stopped_at play TERM "it makes the build's own Wine prefix" PREFIX_HOLD JOV_BUILD_DIR="$work/fresh-build" \
  JOV_USE_DISPLAY=:0
check "scripts/play stopped there left no half-made prefix" \
  test ! -e "$work/fresh-build/wineprefix" -a ! -e "$work/fresh-build/wineprefix.clean"
set +m

# scripts/center beside scripts/play on one build folder: the prefix it
# copies is never one that a Wine server runs on, as scripts/play's server
# runs on the build's own prefix, writing its registry all the time. Each
# runs until its program starts; the copy scripts/center made is looked at
# then.
rm -rf "$work/jobs-build/wineprefix" "$work/jobs-build/wineprefix.clean"
: >"$work/held.both"
sandbox SERVER_WRITES=1 PROGRAM_HOLD="$work/held.both" JOV_USE_DISPLAY=:0 "$root/scripts/play" \
  --file "$work/movie.avi" --out "$work/never.png" >/dev/null 2>"$work/err.play" &
play_pid=$!
if wait_until 60 test -s "$work/jobs-build/wineprefix/.served"; then
  for round in 1 2 3; do
    : >"$work/held.center"
    sandbox PROGRAM_HOLD="$work/held.center" JOV_USE_DISPLAY=:0 "$root/scripts/center" \
      --file "$work/movie.avi" --out "$work/never.png" >/dev/null 2>"$work/err.center" &
    center_pid=$!
    if wait_until 60 test -s "$work/held.center"; then
      copy=$(dirname "$(grep -lsx "$center_pid .*" /tmp/jov-center.*/owner)")/prefix
      check "scripts/center beside scripts/play copied a prefix (round $round)" test -f "$copy/.jov-ready-2"
      check "scripts/center copied no prefix a server runs on (round $round)" test ! -e "$copy/.served"
    else
      check "scripts/center beside scripts/play started its program (round $round: $(cat "$work/err.center"))" false
    fi
    kill -TERM "$center_pid"
    wait "$center_pid"
    kill "$(cat "$work/held.center")" 2>/dev/null
  done
  check "scripts/play's server still ran" kill -0 "$(cat "$work/jobs-build/wineprefix/.served")"
else
  check "scripts/play started its server ($(cat "$work/err.play"))" false
fi
kill -TERM "$play_pid"
wait "$play_pid"
kill "$(cat "$work/held.both")" 2>/dev/null

checks_done
