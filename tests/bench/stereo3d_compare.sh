#!/usr/bin/env bash
# The pipeline benchmark beside ffmpeg's stereo3d filter, side by side on one
# pinned core, 1920x1080 per eye in RGB24:
#   anaglyphs  a 3840x1080 side-by-side pair into 1920x1080 (sbsl:arcc and the
#              other colour pairs and treatments)
#   irl        row interlace into 1920x1080: ffmpeg gets a 3840x540 pair (its
#              irl output has both eyes' rows, so twice the input height)
#   icl        column interlace into 1920x1080: ffmpeg gets a 1920x1080 pair
#              of 960-wide eyes (its icl output is twice the eye width); the
#              project's stage reads a 3840x1080 pair, every other column
# ffmpeg's side is its filter alone: the input frames are made once and looped
# in memory by its loop filter (one frame hot, 30 frames' worth of distinct
# 3840x1080 pairs cold), and cold its output frames rotate too: a
# shuffleframes filter holds as many outputs as there are inputs before
# passing them on, so the filter writes into as many distinct buffers, as the
# project's side does. Each ffmpeg figure is CPU time per frame over a
# window of one pass in its steady state (see ffmpeg_ms). The
# project's side is pipeline_bench measuring that stage alone (CPU time
# too, every buffer passed over once before its clock starts, its memcpy
# reference measured right before). In each run every
# stage is measured on both sides one right after the other, the side that
# goes first alternating from run to run; the medians over the runs are
# printed with each side's spread (lowest-highest), the range of the ratios,
# and for interlace whether the goals were met (3x ffmpeg, 0.8x memcpy's
# bytes per second, hot and cold).
#
# Where the maths differ: ffmpeg computes every anaglyph as a 3x6 fixed-point
# matrix over both eyes' pixels (its cost is the same for each); the project
# picks bytes, and computes a grey only where the treatment asks for one.
#   ARCC  the same output bytes (red from the left eye, green and blue from the right)
#   ARCG ARCH ARBG  grey as 30/58/12 % of red/green/blue where ffmpeg uses
#         0.299/0.587/0.114 (a grey can differ by one)
#   ARGG AGMC AYBC  the project takes each colour from the other eye than
#         ffmpeg does (the same work); ARGG's grey as above
#   ARCD  different maths: ffmpeg's Dubois matrix, the project's "default"
#         treatment (red from 30 % blue and 70 % green of the left eye)
#
#   tests/bench/stereo3d_compare.sh [seconds per run] [runs] [stages]   (after scripts/build)
# stages: the keys to measure, e.g. "IRL ICL" (default: all).
# JOV_BENCH_CORE picks the core (default: the last one).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${JOV_BUILD_DIR:-$root/build}
bench="$build/tests/bench/pipeline_bench.exe"
[ -f "$bench" ] || { echo "build first: scripts/build" >&2; exit 1; }
seconds=${1:-0.5}
runs=${2:-5}
only=${3:-}
core=${JOV_BENCH_CORE:-$(($(nproc) - 1))}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pair_bytes=$((3840 * 1080 * 3))
# The stages: key, ffmpeg input size, stereo3d output, how the maths compare.
stages=(
  "ARCC 3840x1080 arcc same"
  "ARCG 3840x1080 arcg grey-weights"
  "ARCH 3840x1080 arch grey-weights"
  "ARCD 3840x1080 arcd different"
  "ARBG 3840x1080 arbg grey-weights"
  "ARGG 3840x1080 argg eyes,grey-weights"
  "AGMC 3840x1080 agmc eyes"
  "AYBC 3840x1080 aybc eyes"
  "IRL 3840x540 irl same"
  "ICL 1920x1080 icl other-input"
)
if [ -n "$only" ]; then
  all=("${stages[@]}")
  stages=()
  for s in "${all[@]}"; do
    [[ " $only " == *" ${s%% *} "* ]] && stages+=("$s")
  done
  [ ${#stages[@]} -gt 0 ] || { echo "no stage among: $only" >&2; exit 2; }
fi

# Input files of distinct frames, read once per pass into the loop filter:
# one frame (hot) and as many as hold 30 anaglyph pairs' bytes (cold).
cold_frames() { # size
  local w=${1%x*} h=${1#*x}
  echo $(((30 * pair_bytes + w * h * 3 - 1) / (w * h * 3)))
}
for size in 3840x1080 3840x540 1920x1080; do
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "testsrc2=size=$size:rate=25" \
    -frames:v "$(cold_frames "$size")" -pix_fmt rgb24 -f rawvideo -y "$tmp/$size.rgb"
done

# ffmpeg's milliseconds per frame of stereo3d in its steady state: one pass
# that runs until stopped, whose CPU time (user and system, from /proc, as
# the project's side counts it) and frame count are read once it is past a
# warm-up of two rotations of the held frames, and again a window of CPU time
# later. Start-up, reading the input and the first pass over fresh buffers
# fall outside the window; what is left beside the filter is the loop
# filter's and the null output's handling of a frame reference, microseconds
# against milliseconds. (Subtracting two whole passes of different lengths
# does not work cold: their fixed costs, seconds for hundreds of megabytes of
# frames read and first touched, swing by more than the filter's time, and
# the figure came out negative.) The window is the seconds per run, at least
# 1.5 s: the clock ticks in 10 ms and the frame count is read every 20 ms.
ticks=$(getconf CLK_TCK)
window=$(awk -v s="$seconds" -v t="$ticks" 'BEGIN { s = s < 1.5 ? 1.5 : s; print int(s * t + 0.5) }')
ffmpeg_ms() { # size held-frames mode
  local warm=$((2 * $2)) hold="" prog="$tmp/progress" pid f t f0="" t0=""
  if (($2 > 1)); then
    hold=",shuffleframes=$(seq -s ' ' 0 $(($2 - 1)))"
  fi
  rm -f "$prog"
  taskset -c "$core" ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -filter_threads 1 \
    -stats_period 0.02 -progress "$prog" -f rawvideo -pix_fmt rgb24 -s "$1" -i "$tmp/$1.rgb" \
    -vf "loop=loop=-1:size=$2,stereo3d=sbsl:$3$hold" -f null - &
  pid=$!
  while sleep 0.02; do
    f=$(grep -a '^frame=' "$prog" 2>/dev/null | tail -1 | cut -d= -f2)
    t=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) || break
    [ -n "$f" ] || continue
    if [ -z "$f0" ]; then
      if ((f >= warm)); then f0=$f t0=$t; fi
    elif ((t - t0 >= window && f > f0)); then
      break
    fi
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$f0" ] || [ -z "$t" ] || ((f <= f0)); then
    echo "ffmpeg ended before its window ($1 $3)" >&2
    echo nan
    return
  fi
  awk -v a="$t0" -v b="$t" -v n=$((f - f0)) -v tk="$ticks" 'BEGIN { printf "%.4f", (b - a) * 1000 / tk / n }'
}

source "$root/scripts/wine-session" "$build"
trap 'jov_session_stop; rm -rf "$tmp"' EXIT
load_before=$(uptime)
results="$tmp/results"
: >"$results"
for run in $(seq "$runs"); do
  for s in "${stages[@]}"; do
    read -r key size mode _ <<<"$s"
    ffmpeg_side() {
      echo "$key ffmpeg hot $(ffmpeg_ms "$size" 1 "$mode")" >>"$results"
      echo "$key ffmpeg cold $(ffmpeg_ms "$size" "$(cold_frames "$size")" "$mode")" >>"$results"
    }
    project_side() {
      taskset -c "$core" wine "$bench" "$seconds" 1 "$key" | tr -d '\r' |
        awk '{ print $1, "project", $2, $3, $4 }' >>"$results"
    }
    if ((run % 2)); then
      ffmpeg_side
      project_side
    else
      project_side
      ffmpeg_side
    fi
  done
done
load_after=$(uptime)

echo "stereo3d beside ffmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3), 1920x1080 per eye RGB24, core $core," \
  "$runs alternating runs of $seconds s CPU per side; ms per frame: median (lowest-highest), ratio ffmpeg/project"
echo "load before: ${load_before##*load average: }; after: ${load_after##*load average: } ($(nproc) cores)"
printf '%-5s %-5s %-22s %-22s %-14s %-9s %s\n' stage temp "ffmpeg" project "ratio (range)" "x memcpy" "maths / goal"
for s in "${stages[@]}"; do
  read -r key _ _ maths <<<"$s"
  for temp in hot cold; do
    read -r fm fs pm ps r rg m <<<"$(awk -v k="$key" -v t="$temp" '
      function median(a, n,   i, j, x) {
        for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      }
      $1 == k && $3 == t && $2 == "ffmpeg" { f[++nf] = $4 }
      $1 == k && $3 == t && $2 == "project" { p[++np] = $4; m[np] = $5 }
      END {
        lo = hi = 0
        for (i = 1; i <= nf && i <= np; i++) { r = f[i] / p[i]; if (i == 1 || r < lo) lo = r; if (i == 1 || r > hi) hi = r }
        fm = median(f, nf); pm = median(p, np)
        printf "%.3f %.3f-%.3f %.3f %.3f-%.3f %.2f %.1f-%.1f %.2f", fm, f[1], f[nf], pm, p[1], p[np], fm / pm, lo, hi, median(m, np)
      }' "$results")"
    note=$maths
    if [ "$key" = IRL ] || [ "$key" = ICL ]; then
      ok=$(awk -v r="$r" -v m="$m" 'BEGIN { print (r >= 3 && m >= 0.8) ? "met" : "MISSED" }')
      note="$maths; goal >= 3x ffmpeg and >= 0.8x memcpy: $ok"
    fi
    printf '%-5s %-5s %-22s %-22s %-14s %-9s %s\n' "$key" "$temp" "$fm ($fs)" "$pm ($ps)" "${r}x ($rg)" "$m" "$note"
  done
done
