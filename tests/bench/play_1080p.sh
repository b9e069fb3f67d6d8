#!/usr/bin/env bash
# Plays a 1920x1080-per-eye side-by-side MJPEG clip at 30 frames a second
# through the stereo renderer filter with everything (Xvfb, Wine server, the
# player) held to one processor, for red-cyan anaglyph and row-interlaced
# output, and prints what the renderer reports: frames drawn and dropped
# (IQualProp) and how often the window was actually drawn.
#   tests/bench/play_1080p.sh [seconds] [library]     (default 5 s, library 0)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${JOV_BUILD_DIR:-$root/build}
seconds=${1:-5}
library=${2:-0}
"$root/scripts/build" "$build" >/dev/null
clip="$build/bench-sbs-1080p-${seconds}s.avi"
if [ ! -f "$clip" ]; then
  ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -f lavfi -i smptebars=size=1920x1080:rate=30 -filter_complex '[0][1]hstack' -t "$seconds" \
    -c:v mjpeg -q:v 3 "$clip"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for mode in AnaglyphRedCyan RowInterlaced; do
  printf '%-16s ' "$mode"
  taskset -c 0 "$root/scripts/play" --file "$clip" --mode "$mode" --library "$library" \
    --out "$tmp/$mode.png" 2>/dev/null | grep '^frames drawn'
done
