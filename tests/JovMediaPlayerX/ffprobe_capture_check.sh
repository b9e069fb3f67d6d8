#!/bin/sh
# Reads a recording of test_jovmpx_capture with ffprobe and ffmpeg on the host:
# every line of the expectation file the test wrote beside it must be among
# ffprobe's stream and format lines, and ffmpeg must decode the file to its
# end without an error.
#   ffprobe_capture_check.sh <file.avi> <expected-lines-file>
set -eu
file=$1
expected=$2
[ -f "$file" ] && [ -f "$expected" ] || { echo "missing $file or $expected" >&2; exit 1; }
probe=$(ffprobe -v error -show_streams -show_format "$file")
status=0
while IFS= read -r line; do
  line=$(printf '%s' "$line" | tr -d '\r')  # written by a Windows program
  [ -z "$line" ] && continue
  if ! printf '%s\n' "$probe" | grep -qxF "$line"; then
    echo "ffprobe does not list: $line" >&2
    status=1
  fi
done < "$expected"
errors=$(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1) || status=1
if [ -n "$errors" ]; then
  echo "ffmpeg: $errors" >&2
  status=1
fi
[ $status = 0 ] || printf '%s\n' "$probe" >&2
exit $status
