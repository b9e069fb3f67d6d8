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
# project's side does. Each ffmpeg figure is the difference of two passes
# that differ only in the number of frames, in user CPU time, each the least
# of three: start-up and the first pass over fresh buffers fall out. The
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

# User CPU seconds of one ffmpeg pass over frames output frames; held frames
# of input (and, cold, of output) rotate.
pass() { # size held-frames frames filter
  local hold=""
  if (($2 > 1)); then
    hold=",shuffleframes=$(seq -s ' ' 0 $(($2 - 1)))"
  fi
  taskset -c "$core" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f rawvideo -pix_fmt rgb24 -s "$1" -i "$tmp/$1.rgb" \
    -vf "loop=loop=-1:size=$2$4$hold" -frames:v "$3" -f null - 2>&1 |
    sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p'
}

# ffmpeg's milliseconds per frame of stereo3d: the frames more of a long pass
# than of a short one that ends after a warm-up of two rotations. Start-up,
# reading the input and the first pass over fresh buffers fall out; what is
# left beside the filter is the loop filter's and the null output's handling
# of a frame reference, microseconds against milliseconds. Those fixed costs
# are seconds when cold (hundreds of megabytes of frames read and first
# touched) and swing by more than a short pass's filter time: each pass is
# run three times, alternating, and the least time of each length is taken
# (another process only ever adds time), and the long pass adds at least four
# rotations, so the difference is the filter's and never below zero by noise.
ffmpeg_ms() { # size held-frames frames mode
  local warm=$((2 * $2)) more=$3 short=0 long=0 t
  ((more >= 4 * $2)) || more=$((4 * $2))
  for _ in 1 2 3; do
    t=$(pass "$1" "$2" "$warm" ",stereo3d=sbsl:$4")
    short=$(awk -v a="$short" -v b="$t" 'BEGIN { print (a == 0 || b < a) ? b : a }')
    t=$(pass "$1" "$2" $((warm + more)) ",stereo3d=sbsl:$4")
    long=$(awk -v a="$long" -v b="$t" 'BEGIN { print (a == 0 || b < a) ? b : a }')
  done
  awk -v a="$short" -v b="$long" -v n="$more" 'BEGIN { printf "%.4f", (b - a) * 1000 / n }'
}

# Frames per ffmpeg pass: about the seconds per run of the filter's time,
# from one pass of 100 frames hot (not counted), in whole rotations of the
# held frames.
declare -A frames
for s in "${stages[@]}"; do
  read -r key size mode _ <<<"$s"
  ms=$(ffmpeg_ms "$size" 1 100 "$mode")
  frames[$key]=$(awk -v ms="$ms" -v s="$seconds" 'BEGIN { n = int(s * 1000 / (ms > 0.05 ? ms : 0.05));
    n = (n < 120 ? 120 : (n > 20000 ? 20000 : n)); print int((n + 59) / 60) * 60 }')
done

source "$root/scripts/wine-session" "$build"
trap 'jov_session_stop; rm -rf "$tmp"' EXIT
load_before=$(uptime)
results="$tmp/results"
: >"$results"
for run in $(seq "$runs"); do
  for s in "${stages[@]}"; do
    read -r key size mode _ <<<"$s"
    ffmpeg_side() {
      echo "$key ffmpeg hot $(ffmpeg_ms "$size" 1 "${frames[$key]}" "$mode")" >>"$results"
      echo "$key ffmpeg cold $(ffmpeg_ms "$size" "$(cold_frames "$size")" "${frames[$key]}" "$mode")" >>"$results"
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
