#!/usr/bin/env bash
# Bridge benchmark of the desktop shell: 1,000 sequential invokes and 500 pointer-check cycles
# of the overlay, round trips page -> shell -> page (see bench/bridge_bench.cpp).
#
#   bash scripts/build-shell.sh && bash bench/bridge.sh
#
# Runs on a private X display (Xvfb, openbox, xcompmgr) in a temporary home, so it touches
# neither the teacher's session nor a running copy of the program. Prints JSON in milliseconds.
# Goal on the development machine: invoke median under 0.5 ms, p99 under 3 ms.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TV_SHELL_BUILD:-$repo/build/shell}"
bench="$build/tv-bridge-bench"
[ -x "$bench" ] || { echo "bridge.sh: $bench is missing; build the shell first (scripts/build-shell.sh)" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$repo/scripts/virtual-display.sh"
start_virtual_display "$work/xvfb.log" 1600x1000x24 || { echo "bridge.sh: Xvfb did not start" >&2; exit 1; }
pids+=("$XVFB_PID")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$work/home/run" && chmod 700 "$work/home/run"
HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" XDG_CONFIG_HOME="$work/home/config" \
  XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
  timeout 120 "$bench"
