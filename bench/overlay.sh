#!/usr/bin/env bash
# Benchmark (not a test): the presenter overlay of the real desktop program under a virtual display
# (Xvfb, openbox, xcompmgr). Run from the repository:
#
#   bash bench/overlay.sh
#
# It uses its own end-to-end stack (backend data in .data/e2e-overlay-bench, builds in
# build/e2e-overlay-bench, ports 57200 and up; TV_BENCH_NAME and TV_BENCH_PORT_BASE change them)
# and stops everything it started. Prints, as JSON, beside their goals:
#   (b) first, with 150 questions listed and the panel open, the program's CPU (shell and web
#       processes together) in % of one core: over 10 s each with the phone-remote tip shown (panel
#       open, then closed), over 60 s with nothing moving, and over 20 s with auto-scroll at its
#       default speed (and how far the list moved per second); meanwhile the overlay page's longest
#       wait to answer a trivial question;
#   (a) the time from a student's ask_question returning to the question's bubble being in the
#       overlay page, median and p99 over 200 questions with 300 already listed;
#   (c) the overlay page's longest main-thread task when a snapshot with 500 questions arrives,
#       into a layer that already lists them and into a freshly mounted one.
# Goals: (a) median under 40 ms and p99 under 120 ms; (b) nothing moving under 5 %, tip shown
# under 50 %, auto-scroll under 50 % at 26 px/s, the page answering within 100 ms; (c) under 50 ms.
# The CPU figures start once the page has settled (TV_BENCH_SETTLE_SECONDS, 15 s) after the questions came
# in. TV_BENCH_CPU_LISTED, TV_BENCH_LISTED, TV_BENCH_MEASURED and TV_BENCH_IDLE_SECONDS make a smaller
# trial run.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
cd "$REPO_ROOT"

source "$REPO_ROOT/scripts/e2e-session.sh"
run_in_e2e_session "overlay benchmark" "${TV_BENCH_NAME:-overlay-bench}" "${TV_BENCH_PORT_BASE:-57200}" npx vitest run -c bench/overlay.config.ts
