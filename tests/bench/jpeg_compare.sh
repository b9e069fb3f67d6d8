#!/usr/bin/env bash
# The MJPEG codec beside ffmpeg on one 1280x480 stereo camera frame (a
# benchmark to run by hand, not a test). Builds the codec natively (g++ -O2,
# the project's sources with a few Windows types from tests/bench/native),
# makes the frame with ffmpeg, then alternates run by run on one pinned core:
# the project's decode and encode (jpeg_bench, CPU time of its thread) and
# ffmpeg 5.1's MJPEG decoder and encoder with one thread (user CPU time of
# the process: decoding less the same command copying the frames; encoding,
# its BGR24 to 4:2:0 conversion included, less the same command stopped
# after one frame).
# Before the figures it checks the pictures: the decoded frame against
# ffmpeg's decoded planes, the SSE2 build against the plain one byte for
# byte, and the project's encoded frame decoded again by ffmpeg.
#
#   tests/bench/jpeg_compare.sh [runs] [frames-per-run]   (default 7 100)
#   tests/bench/jpeg_compare.sh --fuzz SECONDS           the decoder under
#       libFuzzer with AddressSanitizer and UBSan (clang), seeded with
#       ffmpeg's frames; a crash stops it with the input that caused it.
# JOV_BENCH_CORE picks the core (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
core=${JOV_BENCH_CORE:-7}
sources=("$root/platform/asfstream/JpegDecoder.cpp" "$root/platform/asfstream/JpegKernels.cpp")
includes=(-I"$root" -I"$root/tests/bench/native")
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }

# A stereo camera frame: two 640x480 views of one scene, the right one
# shifted, with sensor noise; as a camera sends it (4:2:0, quality 3).
ff -f lavfi -i "testsrc2=s=640x480:r=1,split[a][b];[b]crop=600:480:40:0,pad=640:480:0:0:color=gray[c];[a][c]hstack,noise=alls=4:allf=t" \
  -frames:v 1 -q:v 3 -pix_fmt yuvj420p "$work/frame.jpg"

if [ "${1:-}" = --fuzz ]; then
  seconds=${2:-600}
  mkdir -p "$work/corpus" "$work/found"
  cp "$work/frame.jpg" "$work/corpus/"
  for sampling in 420 422 444; do
    ff -i "$work/frame.jpg" -vf scale=203:77,format=rgb24 -pix_fmt yuvj${sampling}p -q:v 4 "$work/corpus/$sampling.jpg"
  done
  clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined "${includes[@]}" \
    "${sources[@]}" "$root/tests/bench/jpeg_fuzz.cpp" -o "$work/jpeg_fuzz"
  cd "$work"
  taskset -c "$core" ./jpeg_fuzz -max_total_time="$seconds" -max_len=262144 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 found corpus 2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==|SUMMARY|Done)' || true
  exit "${PIPESTATUS[0]}"
fi

runs=${1:-7}
frames=${2:-100}
sources+=("$root/platform/wmwriter/JpegEncoder.cpp" "$root/tests/bench/jpeg_bench.cpp")
g++ -std=c++17 -O2 "${includes[@]}" "${sources[@]}" -o "$work/jpeg_bench"
g++ -std=c++17 -O2 -DJOV_JPEG_PLAIN "${includes[@]}" "${sources[@]}" -o "$work/jpeg_bench_plain"
cd "$work"
echo "load before: $(uptime)"

# The pictures first.
mkdir -p sse2 plain
./jpeg_bench frame.jpg 1 1 --write sse2 >/dev/null
./jpeg_bench_plain frame.jpg 1 1 --write plain >/dev/null
if cmp -s sse2/decoded.bgr plain/decoded.bgr && cmp -s sse2/encoded.jpg plain/encoded.jpg; then
  echo "SSE2 and plain builds: the same decoded pixels and the same encoded bytes"
else
  echo "SSE2 and plain builds DIFFER"
fi
ff -i frame.jpg -f rawvideo -pix_fmt yuvj420p planes.yuv
./jpeg_bench --yuv420 1280 480 planes.yuv reference.bgr
echo "decoded against ffmpeg's planes (chroma repeated, exact conversion): $(./jpeg_bench --diff 1280 480 sse2/decoded.bgr reference.bgr)"
ff -i frame.jpg -f rawvideo -pix_fmt bgr24 swscale.bgr
echo "decoded against ffmpeg's BGR24 (its own conversion): $(./jpeg_bench --diff 1280 480 sse2/decoded.bgr swscale.bgr)"
ff -i sse2/encoded.jpg -f rawvideo -pix_fmt bgr24 roundtrip.bgr
echo "encoded ($(stat -c %s sse2/encoded.jpg) bytes) and decoded by ffmpeg, against the picture encoded: $(./jpeg_bench --diff 1280 480 roundtrip.bgr sse2/decoded.bgr)"
ff -f rawvideo -pix_fmt bgr24 -s 1280x480 -i sse2/decoded.bgr -c:v mjpeg -q:v 2 -pix_fmt yuvj420p ffmpeg.jpg
ff -i ffmpeg.jpg -f rawvideo -pix_fmt bgr24 ffmpeg_roundtrip.bgr
echo "the same by ffmpeg's encoder at -q:v 2 ($(stat -c %s ffmpeg.jpg) bytes): $(./jpeg_bench --diff 1280 480 ffmpeg_roundtrip.bgr sse2/decoded.bgr)"

# ffmpeg's inputs: the frame repeated in an MJPEG AVI, and the decoded
# picture read again and again as raw BGR24.
ff -loop 1 -i frame.jpg -frames:v "$frames" -c:v copy frames.avi
utime() { taskset -c "$core" ffmpeg -nostdin -benchmark "$@" -f null - 2>&1 | sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p'; }
per_frame() { awk -v a="$1" -v b="$2" -v n="$frames" 'BEGIN { printf "%.3f\n", (a - b) * 1000 / n }'; }
: >ours_decode; : >ours_encode; : >ours_encode32; : >ff_decode; : >ff_decode_bgr; : >ff_encode
for run in $(seq "$runs"); do
  taskset -c "$core" ./jpeg_bench frame.jpg 1 "$frames" >ours.txt
  awk '/^decode/ { print $4 }' ours.txt >>ours_decode
  awk '/^encode from BGR24/ { print $4 }' ours.txt >>ours_encode
  awk '/^encode from BGRx32/ { print $4 }' ours.txt >>ours_encode32
  copy=$(utime -threads 1 -i frames.avi -c:v copy)
  per_frame "$(utime -threads 1 -i frames.avi)" "$copy" >>ff_decode
  per_frame "$(utime -threads 1 -i frames.avi -pix_fmt bgr24)" "$copy" >>ff_decode_bgr
  raw=(-f rawvideo -pix_fmt bgr24 -s 1280x480 -stream_loop $((frames - 1)) -i sse2/decoded.bgr)
  encode=(-threads 1 -c:v mjpeg -q:v 2 -pix_fmt yuvj420p)
  one=$(utime "${raw[@]}" "${encode[@]}" -frames:v 1)
  per_frame "$(utime "${raw[@]}" "${encode[@]}")" "$one" | awk -v n="$frames" '{ printf "%.3f\n", $1 * n / (n - 1) }' >>ff_encode
done
summary() { sort -n "$1" | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'; }
median() { summary "$1" | cut -d' ' -f1; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }
echo "1280x480, $runs runs of $frames frames, one core ($core), CPU ms per frame: median (lowest-highest)"
echo "decode   project $(summary ours_decode) to BGR24; ffmpeg $(summary ff_decode) to its planes, $(summary ff_decode_bgr) to BGR24: $(ratio ours_decode ff_decode)x and $(ratio ours_decode ff_decode_bgr)x ffmpeg's time"
echo "encode   project $(summary ours_encode) from BGR24, $(summary ours_encode32) from BGRx32; ffmpeg $(summary ff_encode) from BGR24: $(ratio ours_encode ff_encode)x ffmpeg's time"
echo "load after: $(uptime)"
