# Sourced by the benchmarks that measure beside busy cores.
#   start_busy_loops N   starts N shell loops that only spin
#   stop_busy_loops      ends them (call it from the EXIT trap)
busy=()
start_busy_loops() {
  local _
  for _ in $(seq "$1"); do
    (while :; do :; done) &
    busy+=($!)
  done
}
stop_busy_loops() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  busy=()
}
