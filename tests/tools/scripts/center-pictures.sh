#!/usr/bin/env bash
# scripts/center run to its end, told the layout, on movies of any length:
# a minute over-under; two seconds whose eyes show only in the last frame
# (it ends before its full-screen picture can be taken, on any machine: the
# program leaves full screen at the movie's end and holds its last frame,
# which is pictured); a fifth of a second over-under, shorter than the seek
# bar's unit; one frame side by side. Every picture
# saved is the full-screen one at the control's zoom, fitted unless set:
# the lit picture fills exactly the place a 4:3 eye fitted to the 1280x1024
# screen takes (worked out here from the movie's size, not read from the
# program), and each eye shows in its colour (left red, right cyan) at the
# middle and near the corners, whatever the machine's speed. A run that
# cannot show that picture fails with one line that says what the screen
# showed; no wrong picture is ever saved with exit 0.
#   center-pictures.sh <source-dir> <build-dir>
set -uo pipefail
root=$1
build=$2
work=$(mktemp -d /tmp/jov-center-pictures.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
own_prefix "$root" "$build" "$work"


# Two flat eyes, 160x120 each (left reddish, right bluish): movie STACK
# SECONDS FILE [FILTER]. The two-second one fades in from black at its very
# end (only the last frame shows the eyes).
movie() {
  ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=0xC02010:size=160x120:rate=$4 \
    -f lavfi -i color=c=0x1040D0:size=160x120:rate=$4 -filter_complex "[0][1]$1${5:+,$5}" $2 \
    -c:v mjpeg -q:v 5 "$work/$3" || exit 2
}
movie vstack "-t 60" vstack.avi 10
movie vstack "-t 2" short.avi 10 "drawbox=c=black:t=fill:enable='lt(t,1.9)'"
movie vstack "-t 0.2" fifth.avi 25
movie hstack "-frames:v 1" frame.avi 25

pixel() {  # picture x y: "R G B"
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info: 2>/dev/null
}
near() { [ -n "$1" ] && [ $(($1 - $2)) -le 40 ] && [ $(($2 - $1)) -le 40 ]; }
red_cyan() { local r g b; read -r r g b <<<"$1"; near "$r" 192 && near "$g" 64 && near "$b" 208; }
# Where a picture is not black: the box around every pixel brighter than
# about 10 %, as "WxH at X,Y" (the picture framed by one black pixel, so
# that a lit edge counts).
lit_box() {
  local box
  box=$(convert "$1" -bordercolor black -border 1 -fuzz 10% -format %@ info: 2>/dev/null)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
    echo "${BASH_REMATCH[1]}x${BASH_REMATCH[2]} at $((BASH_REMATCH[3] - 1)),$((BASH_REMATCH[4] - 1))"
}
# The place an eye of W x H takes fitted to the screen, centred: "WxH at X,Y".
fitted() {  # eye-width eye-height screen-width screen-height
  local w h
  if [ $(($1 * $4)) -gt $(($2 * $3)) ]; then
    w=$3 h=$(($3 * $2 / $1))
  else
    w=$(($4 * $1 / $2)) h=$4
  fi
  echo "${w}x$h at $((($3 - w) / 2)),$((($4 - h) / 2))"
}
expected=$(fitted 160 120 1280 1024)
# movie | layout | what it is
movies=(
  "vstack.avi|VLR|a minute over-under"
  "short.avi|VLR|a movie that ends before its picture"
  "fifth.avi|VLR|a fifth of a second over-under"
  "frame.avi|HLR|one frame side by side"
)
for m in "${movies[@]}"; do
  IFS='|' read -r movie layout what <<<"$m"
  output=$("$root/scripts/center" --file "$work/$movie" --layout "$layout" --out "$work/$movie.png" --timeout 60 2>&1)
  status=$?
  echo "$output" | grep -v '^-- \|^ninja\|^\['
  check "scripts/center on $what exits 0 (it exited $status)" test "$status" = 0
  check "scripts/center on $what advises no longer wait" eval '! grep -q -- --timeout <<<"$output"'
  if [ "$status" != 0 ]; then
    check "scripts/center on $what saved no picture" test ! -e "$work/$movie.png"
    check "scripts/center on $what says in one line what the screen showed" \
      test "$(grep -c '^centershot: .*the screen showed' <<<"$output")" = 1
    continue
  fi
  box=$(lit_box "$work/$movie.png")
  middle=$(pixel "$work/$movie.png" 640 512)
  corner=$(pixel "$work/$movie.png" 24 60)
  far=$(pixel "$work/$movie.png" 1255 965)
  echo "$what: lit $box (fitted: $expected), the middle $middle, near the corners $corner and $far"
  check "scripts/center on $what: the lit picture fills the fitted place ($box, not $expected)" \
    test "$box" = "$expected"
  check "scripts/center on $what: left eye in red, right in cyan" red_cyan "$middle"
  check "scripts/center on $what: each eye near the corners" eval 'red_cyan "$corner" && red_cyan "$far"'
done

shopt -s nullglob nocaseglob
written=("$work"/*.lic)
shopt -u nullglob nocaseglob
check "scripts/center wrote nothing beside the movie (${written[*]})" test ${#written[@]} = 0

checks_done
