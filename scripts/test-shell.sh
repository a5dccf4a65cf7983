#!/usr/bin/env bash
# Builds the shell, runs its unit tests, then its native tests under a
# private X display (Xvfb) with a window manager (openbox) and a compositor
# (xcompmgr). Everything started here is stopped here, by pid.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TV_SHELL_BUILD_DIR:-$root/build/shell}"

[ -d /usr/include/gtest ] || { echo "test-shell: GoogleTest is missing (libgtest-dev); run scripts/setup.sh" >&2; exit 1; }
"$root/scripts/build-shell.sh"
if [ ! -f "$build/tests/native/CTestTestfile.cmake" ]; then
  # Configured before GoogleTest was installed: configure again so the tests are built.
  cmake "$build" >/dev/null
  "$root/scripts/build-shell.sh"
fi

echo "== shell unit tests"
ctest --test-dir "$build" -L unit --output-on-failure -j "$(nproc)"

for tool in Xvfb openbox xcompmgr xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "test-shell: $tool is missing; run scripts/setup.sh" >&2; exit 1; }
done

pids=()
session_home="$(mktemp -d -t tv-shell-session-XXXXXX)"
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[$i]}"
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$session_home"
}
trap cleanup EXIT

source "$root/scripts/virtual-display.sh"
start_virtual_display "$session_home/xvfb.log" || { echo "test-shell: no virtual display" >&2; exit 1; }
pids+=("$XVFB_PID")
display="$DISPLAY"
HOME="$session_home" openbox >"$session_home/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >"$session_home/xcompmgr.log" 2>&1 &
pids+=($!)
sleep 0.5

echo "== shell native tests on $display"
ctest --test-dir "$build" -L native --output-on-failure
