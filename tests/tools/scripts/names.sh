#!/usr/bin/env bash
# A movie whose name has spaces, accents and CJK letters plays through both
# README commands: scripts/play saves its picture under a name of the same
# kind and says so in UTF-8, and scripts/center starts the media-center
# program on it and saves the full-screen picture, drawn as the alignment
# file beside the movie (found under the movie's own name) says. Each script runs in a
# Wine session of its own (a private copy of the prepared prefix, its own
# display and wineserver), as a user's would: scripts/play in the C locale
# (whose character set is ASCII), scripts/center in the one the test has.
# A movie scripts/play cannot read is refused with a conversion command that
# names it as the user did and runs as printed.
#   names.sh <source-dir> <build-dir>
set -uo pipefail
root=$1
build=$2
work=$(mktemp -d /tmp/jov-names.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
own_prefix "$root" "$build" "$work"

# Two eyes side by side, 160x120 each: a short clip to play, and a long one
# (in a folder named likewise) for the program, which must be seen playing
# and switched to full screen before it ends.
clip() {  # seconds file
  ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=0xC02010:size=160x120:rate=10 \
    -f lavfi -i color=c=0x1040D0:size=160x120:rate=10 -filter_complex '[0][1]hstack' -t "$1" \
    -c:v mjpeg -q:v 3 "$2"
}
short="$work/my clip ñé 立体.avi"
long="$work/立体 ñé/my clip ñé 立体.avi"
mkdir "$work/立体 ñé"
clip 2 "$short" && clip 20 "$long" || exit 1
# The long clip's alignment file, found by the program only under the
# movie's own name: side by side, left eye first (8), no corrections. The
# red-cyan picture is then the left eye's red beside the right eye's green
# and blue (0xC040D0); without it the program plays the movie as right eye
# first, a dark picture.
printf '\r\n8\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' >"${long%.*}.lic"

size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }
# The picture's middle pixel is near 0xC040D0.
middle_is_red_cyan() {
  local rgb r g b
  rgb=$(convert "$1" -format '%[fx:int(255*p{w/2,h/2}.r+0.5)] %[fx:int(255*p{w/2,h/2}.g+0.5)] %[fx:int(255*p{w/2,h/2}.b+0.5)]' info: 2>/dev/null)
  read -r r g b <<<"$rgb"
  echo "the middle of $1 is $rgb"
  [ -n "$b" ] && [ $((r - 0xC0)) -le 40 ] && [ $((0xC0 - r)) -le 40 ] && [ $((g - 0x40)) -le 40 ] &&
    [ $((0x40 - g)) -le 40 ] && [ $((b - 0xD0)) -le 40 ] && [ $((0xD0 - b)) -le 40 ]
}

shot="$work/shot ñé 立体.png"
output=$(LC_ALL=C "$root/scripts/play" --file "$short" --out "$shot" 2>&1)
status=$?
echo "$output" | grep -v '^-- \|^ninja\|^\[' 
check "scripts/play exits 0 (it exited $status)" test "$status" = 0
check "scripts/play names the picture in UTF-8" grep -qF "shot ñé 立体.png (160x120)" <<<"$output"
check "scripts/play saved a 160x120 picture" test "$(size_of "$shot")" = 160x120

# ffmpeg's own .mpg (ffmpeg -i x.mp4 movie.mpg: MPEG-1 video, MP2 sound),
# which nothing here reads, named with a quote, a dollar sign, accents and
# CJK letters, as a user in its folder names it: scripts/play refuses it in
# one line whose conversion command runs as printed in the user's shell, and
# the movie it makes plays with each eye where it was.
mkdir "$work/conversion"
ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=0xC02010:size=160x120:rate=25 \
  -f lavfi -i color=c=0x1040D0:size=160x120:rate=25 -f lavfi -i sine -filter_complex '[0][1]hstack' -t 1 \
  "$work/conversion/x.mp4" || exit 1
mpg="it's \$5 ñé 立体.mpg"
(cd "$work/conversion" && ffmpeg -nostdin -y -loglevel error -i x.mp4 "$mpg") || exit 1
output=$(cd "$work/conversion" && "$root/scripts/play" --file "$mpg" --out conversion.png 2>&1)
status=$?
echo "$output" | grep -v '^-- \|^ninja\|^\['
check "scripts/play refuses ffmpeg's own .mpg with exit 1 (it exited $status)" test "$status" = 1
check "scripts/play says it in one line" test "$(grep -c '^play:' <<<"$output")" = 1
command=$(sed -n 's/^play: .*(\(ffmpeg -n -i .*\)) (0x8[0-9a-f]*)$/\1/p' <<<"$output")
echo "the conversion command: $command"
check "the line gives a conversion command" test -n "$command"
made="$work/conversion/it's \$5 ñé 立体.mp4"
(cd "$work/conversion" && bash -c "$command" </dev/null >/dev/null 2>&1)
check "the conversion command, run as printed, made a movie named after the .mpg" test -s "$made"
# Run again, with a terminal-like input that never ends, it asks nothing
# and leaves the movie it made as it was.
sum=$(md5sum <"$made")
exec {never_ends}< <(exec sleep 60)
holder=$!
(cd "$work/conversion" && timeout 30 bash -c "$command" <&"$never_ends" >/dev/null 2>&1)
status=$?
kill "$holder" 2>/dev/null
exec {never_ends}<&-
check "the conversion command run again ends at once without a question (it exited $status)" \
  test "$status" != 124 -a "$status" != 0
check "the conversion command run again left the movie it made" test "$(md5sum <"$made")" = "$sum"
output=$(cd "$work/conversion" && "$root/scripts/play" --file "$made" --mode HLR --out converted.png 2>&1)
status=$?
echo "$output" | grep -v '^-- \|^ninja\|^\['
check "scripts/play plays the converted movie (it exited $status)" test "$status" = 0
pixel() {  # picture x y: "R G B"
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info: 2>/dev/null
}
near_rgb() {  # "R G B" R G B
  local r g b
  read -r r g b <<<"$1"
  [ -n "$b" ] && [ $((r - $2)) -le 40 ] && [ $(($2 - r)) -le 40 ] && [ $((g - $3)) -le 40 ] &&
    [ $(($3 - g)) -le 40 ] && [ $((b - $4)) -le 40 ] && [ $(($4 - b)) -le 40 ]
}
left=$(pixel "$work/conversion/converted.png" 80 60)
right=$(pixel "$work/conversion/converted.png" 240 60)
echo "the converted movie's eyes: left $left, right $right (0xC02010 and 0x1040D0 expected)"
check "the converted movie's left eye is on the left" near_rgb "$left" 0xC0 0x20 0x10
check "the converted movie's right eye is on the right" near_rgb "$right" 0x10 0x40 0xD0

center="$work/center ñé 立体.png"
output=$("$root/scripts/center" --file "$long" --out "$center" 2>&1)
status=$?
echo "$output" | grep -v '^-- \|^ninja\|^\['
check "scripts/center exits 0 (it exited $status)" test "$status" = 0
check "scripts/center names the picture in UTF-8" grep -qF "center ñé 立体.png" <<<"$output"
check "scripts/center saved the screen" test "$(size_of "$center")" = 1280x1024
check "scripts/center's picture used the movie's alignment file" middle_is_red_cyan "$center"

checks_done
