#!/usr/bin/env bash
# What a newcomer's first run costs: a fresh Debian 12 (debootstrap, minbase)
# gets a clean clone of HEAD and runs, as the README says, `scripts/play
# --mode AnaglyphRedCyan --out shot.png`, then `scripts/center --out
# center.png`, then, with `test`, `scripts/test`; each is timed. Nothing is
# shared with this machine's build: the packages come over the network and
# the compiler cache starts empty. A benchmark, not a test: it prints, it
# does not judge. Run as root.
#   tests/bench/first_run.sh quiet|busy|two [test]
#     quiet: nothing else runs beside it; busy: one busy loop per core beside
#     it; two: the whole run held to cores 0 and 1.
# JOV_FIRST_RUN_BASE names a folder where the bare Debian is kept between
# runs (made once; default /var/tmp/jov-first-run-base): making it is not
# part of what is measured.
set -euo pipefail
mode=${1:-quiet}
with_test=${2:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/bench/busy_loops.sh"
base=${JOV_FIRST_RUN_BASE:-/var/tmp/jov-first-run-base}
command -v debootstrap >/dev/null || apt-get install -y debootstrap >/dev/null
if [ ! -f "$base/.complete" ]; then
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" http://deb.debian.org/debian >/dev/null
  touch "$base/.complete"
fi
work=$(mktemp -d /var/tmp/jov-first-run.XXXXXX)
chroot_dir=$work/rootfs
mounted=()
cleanup() {
  stop_busy_loops
  # Whatever the run left inside (a Wine server, Xvfb) goes with it.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$chroot_dir" ] && kill -9 "$pid" 2>/dev/null
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cp -a "$base" "$chroot_dir"
rm -f "$chroot_dir/.complete"
for m in proc sys dev dev/pts dev/shm; do
  mkdir -p "$chroot_dir/$m"
  case $m in
    proc) mount -t proc proc "$chroot_dir/proc" ;;
    sys) mount -t sysfs sys "$chroot_dir/sys" ;;
    dev/shm) mount -t tmpfs tmpfs "$chroot_dir/dev/shm" ;;
    *) mount --bind "/$m" "$chroot_dir/$m" ;;
  esac
  mounted+=("$chroot_dir/$m")
done
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
chroot "$chroot_dir" sh -c 'apt-get update -qq && apt-get install -y -qq git ca-certificates >/dev/null'
git clone -q "$root" "$chroot_dir/root/jov"
prefix=()
case "$mode" in
  quiet) ;;
  busy) start_busy_loops "$(nproc)" ;;
  two) prefix=(taskset -c 0,1) ;;
  *) echo "first_run: give quiet, busy or two" >&2; exit 2 ;;
esac
steps=("scripts/play --mode AnaglyphRedCyan --out shot.png" "scripts/center --out center.png")
[ "$with_test" != test ] || steps+=("scripts/test")
log=$(mktemp "/tmp/jov-first-run-$mode-$(date +%Y%m%d-%H%M%S).XXXXXX.log")
chmod 644 "$log"
for step in "${steps[@]}"; do
  start=$SECONDS
  status=0
  "${prefix[@]}" chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    sh -c "cd /root/jov && $step" </dev/null >>"$log" 2>&1 || status=$?
  took=$((SECONDS - start))
  printf 'first_run: %s: %s exited %s after %s s (%d min %d s), load %s\n' "$mode" "$step" "$status" "$took" \
    "$((took / 60))" "$((took % 60))" "$(cut -d' ' -f1-3 /proc/loadavg)"
  [ "$status" -eq 0 ] || { tail -n 20 "$log"; break; }
done
echo "first_run: the whole log: $log"
