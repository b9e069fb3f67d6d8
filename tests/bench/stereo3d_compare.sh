#!/usr/bin/env bash
# Runs the pipeline benchmark with ffmpeg's stereo3d filter as the reference
# for the frame rendering stages: the same 3840 x 1080 RGB24 side-by-side
# frames converted to row interlaced (sbsl:irl) and red-cyan anaglyph
# (sbsl:arcc) on one thread. ffmpeg's per-frame cost of the filter is its run
# time with the filter minus a pass without it (reading the frames and the
# null output are the same in both), so only the conversion is compared.
#   tests/bench/stereo3d_compare.sh [seconds per stage]   (after scripts/build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${JOV_BUILD_DIR:-$root/build}
bench="$build/tests/bench/pipeline_bench.exe"
[ -f "$bench" ] || { echo "build first: scripts/build" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
loops=24  # 4 frames in the file, read 25 times: 100 frames
frames=100
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=3840x1080:rate=25 -frames:v 4 \
  -pix_fmt rgb24 -f rawvideo -y "$tmp/sbs.rgb"

# Wall time of one pass in seconds, the best of three.
pass() {
  local best=""
  for _ in 1 2 3; do
    local t
    t=$(ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 -f rawvideo -pix_fmt rgb24 \
      -s 3840x1080 -stream_loop $loops -i "$tmp/sbs.rgb" -vf "$1" -f null - 2>&1 |
      sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  echo "$best"
}
base=$(pass null)
irl=$(pass stereo3d=sbsl:irl)
arcc=$(pass stereo3d=sbsl:arcc)
per_frame() { awk -v t="$1" -v b="$base" -v n=$frames 'BEGIN { printf "%.3f", (t - b) * 1000 / n }'; }
export JOV_FFMPEG_IRL_MS=$(per_frame "$irl")
export JOV_FFMPEG_ARCC_MS=$(per_frame "$arcc")
echo "ffmpeg stereo3d on one thread, filter only: irl $JOV_FFMPEG_IRL_MS ms/frame," \
  "arcc $JOV_FFMPEG_ARCC_MS ms/frame (whole pass without the filter $(per_frame 0 | tr -d -) ms/frame)"

source "$root/scripts/wine-session" "$build"
wine "$bench" "${1:-1}"
