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

# A display number nobody uses (no socket, no lock file).
display=""
for n in $(seq 90 160); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "test-shell: no free X display number in :90-:160" >&2; exit 1; }

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$session_home/xvfb.log" 2>&1 &
pids+=($!)
ready=""
for _ in $(seq 1 100); do
  if xdpyinfo -display "$display" >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
[ -n "$ready" ] || { echo "test-shell: Xvfb did not start on $display:" >&2; cat "$session_home/xvfb.log" >&2; exit 1; }

export DISPLAY="$display" GDK_BACKEND=x11
unset WAYLAND_DISPLAY
HOME="$session_home" openbox >"$session_home/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >"$session_home/xcompmgr.log" 2>&1 &
pids+=($!)
sleep 0.5

echo "== shell native tests on $display"
ctest --test-dir "$build" -L native --output-on-failure
