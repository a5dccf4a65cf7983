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
#       nobody asking, in % of one core; besides, over 10 s each, with the phone-remote tip shown
#       (panel open, then closed) and over 20 s with auto-scroll running;
#   (c) the overlay page's longest main-thread task when a snapshot with 500 questions arrives,
#       into a layer that already lists them and into a freshly mounted one.
# Goals: (a) median under 40 ms and p99 under 120 ms, (b) under 3 %, (c) under 50 ms.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
cd "$REPO_ROOT"

source "$REPO_ROOT/scripts/e2e-session.sh"
run_in_e2e_session "overlay benchmark" "${TV_BENCH_NAME:-overlay-bench}" "${TV_BENCH_PORT_BASE:-57200}" npx vitest run -c bench/overlay.config.ts
