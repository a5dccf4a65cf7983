#!/usr/bin/env bash
# Runs the end-to-end tests: the real desktop program under a private X display (with openbox and
# xcompmgr) and Chromium, against a private stack (backend + builds, scripts/e2e-stack.sh).
#
#   scripts/test-e2e.sh [vitest args…]          e.g. scripts/test-e2e.sh tests/e2e/smoke.test.ts
#
# TV_E2E_NAME (default ci) and TV_E2E_PORT_BASE (default 55500) choose the stack. Everything
# started here is stopped here, by pid, however the run ends.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO_ROOT"

name="${TV_E2E_NAME:-ci}"
base="${TV_E2E_PORT_BASE:-55500}"

for tool in Xvfb openbox xcompmgr xdpyinfo xdotool wmctrl xprop import pdftotext /usr/bin/chromium; do
  command -v "$tool" >/dev/null || die "test-e2e: $tool is missing; run scripts/setup.sh --tests"
done

pids=()
session="$(mktemp -d -t tv-e2e-session-XXXXXX)"
stack_started=""
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ -n "$stack_started" ]; then stop_e2e_stack; fi
  rm -rf "$session"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

source "$REPO_ROOT/scripts/e2e-stack.sh"
stack_started=1
start_e2e_stack "$name" "$base" || die "test-e2e: the stack $name did not start"

source "$REPO_ROOT/scripts/virtual-display.sh"
start_virtual_display "$session/xvfb.log" || die "test-e2e: no virtual display"
pids+=("$XVFB_PID")
HOME="$session" openbox >"$session/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >"$session/xcompmgr.log" 2>&1 &
pids+=($!)
sleep 0.5

say "end-to-end tests on $DISPLAY against stack $name"
npx vitest run --project e2e "$@"
