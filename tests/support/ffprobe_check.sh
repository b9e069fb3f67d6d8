#!/bin/sh
# Reads the recordings a test program left with ffprobe and ffmpeg on the host
# (Wine cannot start the host's programs). For each file: every line of the
# expectation file the test wrote beside it (the file's name with ".ffprobe"
# added) must be among ffprobe's stream and format lines (with the frames
# counted); ffmpeg must decode it to its end without an error; and a file of
# more than two seconds must be seekable: the first video frame read after a
# seek to the middle starts there, not at the beginning.
#   ffprobe_check.sh <file>...
set -eu
status=0
for file in "$@"; do
  expected=$file.ffprobe
  if [ ! -f "$file" ] || [ ! -f "$expected" ]; then
    echo "missing $file or $expected" >&2
    status=1
    continue
  fi
  probe=$(ffprobe -v error -count_frames -show_streams -show_format "$file" 2>&1) || true
  bad=0
  while IFS= read -r line; do
    line=$(printf '%s' "$line" | tr -d '\r')  # written by a Windows program
    [ -z "$line" ] && continue
    if ! printf '%s\n' "$probe" | grep -qxF "$line"; then
      echo "$file: ffprobe does not list: $line" >&2
      bad=1
    fi
  done < "$expected"
  errors=$(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1) || bad=1
  if [ -n "$errors" ]; then
    echo "$file: ffmpeg: $errors" >&2
    bad=1
  fi
  duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file" 2>/dev/null || echo 0)
  if awk "BEGIN { exit !($duration > 2) }" 2>/dev/null; then
    middle=$(awk "BEGIN { print $duration / 2 }")
    seek=$(ffprobe -v error -read_intervals "$middle%+#1" -select_streams v:0 -show_entries frame=pts_time \
      -of default=nw=1:nk=1 "$file" 2>&1) || true
    first=$(printf '%s\n' "$seek" | head -n 1)
    if ! awk "BEGIN { exit !(\"$first\" + 0 >= $middle - 1 && \"$first\" ~ /^[0-9.]+\$/) }"; then
      echo "$file: a seek to $middle s read: $seek" >&2
      bad=1
    fi
  fi
  if [ $bad != 0 ]; then
    printf '%s\n' "$probe" >&2
    status=1
  fi
done
exit $status
