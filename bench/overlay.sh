#!/usr/bin/env bash
# Benchmark (not a test): the presenter overlay of the real desktop program under a virtual display
# (Xvfb, openbox, xcompmgr). Run from the repository:
#
#   bash bench/overlay.sh
#
# It uses its own end-to-end stack (backend data in .data/e2e-overlay-bench, builds in
# build/e2e-overlay-bench, ports 57200 and up; TV_BENCH_NAME and TV_BENCH_PORT_BASE change them)
# and stops everything it started. Prints, as JSON:
#   (a) the time from a student's ask_question returning to the question's bubble being in the
#       overlay page, median and p99 over 200 questions with 300 already listed;
#   (b) the program's CPU (shell and web processes together) over 60 s with the panel open and
#       nobody asking, in % of one core;
#   (c) the overlay page's longest main-thread task when a snapshot with 500 questions arrives,
#       into a layer that already lists them and into a freshly mounted one.
# Goals: (a) median under 40 ms and p99 under 120 ms, (b) under 3 %, (c) under 50 ms.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
cd "$REPO_ROOT"

pids=()
session="$(mktemp -d -t tv-bench-overlay-XXXXXX)"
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
start_e2e_stack "${TV_BENCH_NAME:-overlay-bench}" "${TV_BENCH_PORT_BASE:-57200}" || die "overlay benchmark: the stack did not start"

source "$REPO_ROOT/scripts/virtual-display.sh"
start_virtual_display "$session/xvfb.log" || die "overlay benchmark: no virtual display"
pids+=("$XVFB_PID")
HOME="$session" openbox >"$session/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >"$session/xcompmgr.log" 2>&1 &
pids+=($!)
sleep 0.5

npx vitest run -c bench/overlay.config.ts
