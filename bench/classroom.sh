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
# a student's ask to the question's first showing in the overlay (median, p95, p99, max), the
# memory (PSS) of the program with its web processes at the class start, at its peak and the growth
# between them (also split into anonymous, file and shared-memory pages: the file part moves with
# other programs on the machine that map the same libraries), the backend's peak memory (gateway and PostgreSQL), and how long the overlay page
# takes to answer a trivial question throughout. Goals: 0 lost, p99 under 150 ms, program under
# 350 MB and growing by less than 100 MB, backend under 200 MB, the overlay page answering within
# 100 ms.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
cd "$REPO_ROOT"

source "$REPO_ROOT/scripts/e2e-session.sh"
run_in_e2e_session "classroom benchmark" "${TV_BENCH_NAME:-bench}" "${TV_BENCH_PORT_BASE:-56500}" npx vitest run -c bench/classroom.config.ts
