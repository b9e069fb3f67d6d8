#!/usr/bin/env bash
# The pipeline benchmark beside ffmpeg's stereo3d filter doing equal work on
# one pinned core: the same RGB24 pictures in, the same output bytes out.
#   anaglyphs  a 3840x1080 side-by-side pair into 1920x1080 (sbsl:arcc and the
#              other colour pairs and treatments)
#   irl        row interlace into 1920x1080: ffmpeg gets a 3840x540 pair (its
#              irl output has both eyes' rows, so twice the input height)
#   icl        column interlace into 1920x1080: ffmpeg gets a 1920x1080 pair
#              of 960-wide eyes (its icl output is twice the eye width)
# ffmpeg's per-frame cost of a filter is a run with the filter minus a run
# without it over the same input (reading frames and the null output are the
# same in both), taken over several alternating runs: min, median and max are
# printed and the median goes to the pipeline benchmark, which prints its own
# hot and cold figures and the ratios to memcpy and to ffmpeg.
#   tests/bench/stereo3d_compare.sh [seconds per run] [runs]   (after scripts/build)
# JOV_BENCH_CORE picks the core (default: the last one).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${JOV_BUILD_DIR:-$root/build}
bench="$build/tests/bench/pipeline_bench.exe"
[ -f "$bench" ] || { echo "build first: scripts/build" >&2; exit 1; }
seconds=${1:-0.3}
runs=${2:-5}
core=${JOV_BENCH_CORE:-$(($(nproc) - 1))}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
frames=100   # 4 different frames in each file, read 25 times
make_input() { # name width height
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "testsrc2=size=$2x$3:rate=25" -frames:v 4 \
    -pix_fmt rgb24 -f rawvideo -y "$tmp/$1.rgb"
}
make_input sbs 3840 1080
make_input half 3840 540
make_input narrow 1920 1080

# Wall time of one ffmpeg pass in seconds.
pass() { # input size filter
  taskset -c "$core" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 -f rawvideo \
    -pix_fmt rgb24 -s "$2" -stream_loop 24 -i "$tmp/$1.rgb" -vf "$3" -f null - 2>&1 |
    sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p'
}

# Per-frame milliseconds of a filter over the runs: "min median max".
filter_ms() { # input size filter
  local diffs=()
  for _ in $(seq "$runs"); do
    local base with
    base=$(pass "$1" "$2" null)
    with=$(pass "$1" "$2" "$3")
    diffs+=("$(awk -v t="$with" -v b="$base" -v n=$frames 'BEGIN { printf "%.4f", (t - b) * 1000 / n }')")
  done
  printf '%s\n' "${diffs[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f\n", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

echo "ffmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3) stereo3d on core $core, one thread, filter only," \
  "$runs runs (ms per frame: min median max)"
while read -r name input size filter; do
  read -r lo med hi < <(filter_ms "$input" "$size" "$filter")
  printf '  %-5s %-20s %8s %8s %8s\n' "$name" "$filter" "$lo" "$med" "$hi"
  export "JOV_FFMPEG_${name}_MS=$med"
done <<'LIST'
ARCC sbs 3840x1080 stereo3d=sbsl:arcc
ARCG sbs 3840x1080 stereo3d=sbsl:arcg
ARCH sbs 3840x1080 stereo3d=sbsl:arch
ARCD sbs 3840x1080 stereo3d=sbsl:arcd
ARBG sbs 3840x1080 stereo3d=sbsl:arbg
ARGG sbs 3840x1080 stereo3d=sbsl:argg
AGMC sbs 3840x1080 stereo3d=sbsl:agmc
AYBC sbs 3840x1080 stereo3d=sbsl:aybc
IRL half 3840x540 stereo3d=sbsl:irl
ICL narrow 1920x1080 stereo3d=sbsl:icl
LIST

source "$root/scripts/wine-session" "$build"
taskset -c "$core" wine "$bench" "$seconds" "$runs"
