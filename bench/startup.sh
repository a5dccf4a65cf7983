#!/usr/bin/env bash
# Start-up benchmark of the desktop shell (not a test).
#
#   bench/startup.sh [runs]        (default 7 runs per subject)
#
# Measures, per run and as medians, the time from exec to the control page's
# first scripts having run (DOMContentLoaded, after the page's module
# scripts) and the PSS of all processes of the subject 2 s later, for:
#   bare-tiny   a bare WebKitGTK window loading a one-script page (the engine's floor)
#   bare-page   a bare WebKitGTK window loading the embedded front end's files from disk
#   shell       the program's own start-up (both windows, embedded files, bridge, policy)
# The subjects take turns, each run with a fresh HOME, on a private X display (Xvfb).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TV_SHELL_BUILD_DIR:-$root/build/shell}"
runs="${1:-7}"
"$root/scripts/build-shell.sh" >/dev/null

page_dir="$root/web/dist"
[ -f "$page_dir/index.html" ] || page_dir="$root/tests/fixtures/web"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
source "$root/scripts/virtual-display.sh"
start_virtual_display /dev/null || exit 1
pids+=("$XVFB_PID")

echo "machine: $(nproc) cores; page: ${page_dir#$root/}"
driver="$build/bench/tv-bench-startup-driver"
"$driver" "$runs" 2000 \
  bare-tiny "$build/bench/tv-bench-startup-bare" :: \
  bare-page "$build/bench/tv-bench-startup-bare" "$page_dir" :: \
  shell "$build/bench/tv-bench-startup-shell"
