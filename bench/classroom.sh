#!/usr/bin/env bash
# Benchmark (not a test): one simulated class of 40 students for 10 minutes against the real
# desktop program under a virtual display (Xvfb, openbox, xcompmgr). Run from the repository:
#
#   bash bench/classroom.sh
#
# It uses its own end-to-end stack (backend data in .data/e2e-bench, builds in build/e2e-bench,
# ports 56500 and up; TV_BENCH_NAME and TV_BENCH_PORT_BASE change them) and stops everything it
# started. TV_BENCH_STUDENTS, TV_BENCH_SECONDS and TV_BENCH_ASK_EVERY (mean seconds between one
# student's questions) change the load. Prints, as JSON: questions accepted and lost, the time from
# a student's ask to the question's first showing in the overlay (median, p95, p99, max), and the
# peak memory (PSS) of the program with its web processes and of the backend (gateway and
# PostgreSQL). Goals: 0 lost, p99 under 150 ms, program under 350 MB, backend under 200 MB.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
cd "$REPO_ROOT"

pids=()
session="$(mktemp -d -t tv-bench-classroom-XXXXXX)"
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
start_e2e_stack "${TV_BENCH_NAME:-bench}" "${TV_BENCH_PORT_BASE:-56500}" || die "classroom benchmark: the stack did not start"

source "$REPO_ROOT/scripts/virtual-display.sh"
start_virtual_display "$session/xvfb.log" || die "classroom benchmark: no virtual display"
pids+=("$XVFB_PID")
HOME="$session" openbox >"$session/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >"$session/xcompmgr.log" 2>&1 &
pids+=($!)
sleep 0.5

npx vitest run -c bench/classroom.config.ts
