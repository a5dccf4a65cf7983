#!/usr/bin/env bash
# Benchmark (not a test) of the student site on a phone over loopback, and of a whole class joining
# at once. Run from the repository:
#
#   bash bench/student.sh
#
# It builds the gateway (unless TV_GATEWAY_BIN names one), starts a private backend (data in
# .data/bench-student, ports TV_BENCH_PORT_BASE+1/+3/+9, default base 56500), builds the student
# site against it, and stops the backend afterwards. Prints two JSON reports:
# - bench/student-page.mjs: bytes transferred (compressed) for the join page /s/<code> and the time
#   from navigation to a usable ask box in headless Chromium, cold and warm cache (goals: under
#   150 KB, under 500 ms cold);
# - bench/student-class.mjs: 300 students joining within 10 s and each asking once, counted on the
#   teacher's class channel (goal: all 300 delivered, no error). TV_BENCH_STUDENTS changes the count.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

base="${TV_BENCH_PORT_BASE:-56500}"
if [ -z "${TV_GATEWAY_BIN:-}" ]; then bash scripts/build-gateway.sh >/dev/null; fi
export TV_BACKEND_DIR="$repo/.data/bench-student" TV_GATEWAY_PORT=$((base + 1)) TV_STUDENT_PORT=$((base + 3)) TV_PG_PORT=$((base + 9))
# The first start makes the backend's keys, which the site's build needs.
(unset TV_STUDENT_ROOT; bash scripts/local-backend.sh start >/dev/null)
trap 'bash scripts/local-backend.sh stop >/dev/null' EXIT
bash scripts/local-backend.sh stop >/dev/null

out="$repo/build/bench-student"
mkdir -p "$out"
node scripts/setup-env.mjs --out "$out/build-settings.json" >/dev/null
TV_BUILD_SETTINGS="$out/build-settings.json" TV_STUDENT_OUT_DIR="$out/site" \
  npx vite build -c backend/student/vite.config.ts --logLevel error
TV_STUDENT_ROOT="$out/site" bash scripts/local-backend.sh start >/dev/null

export TV_BENCH_BACKEND_URL="http://127.0.0.1:$TV_GATEWAY_PORT" TV_BENCH_STUDENT_URL="http://127.0.0.1:$TV_STUDENT_PORT"
TV_BENCH_PUBLISHABLE_KEY="$(node -p 'require(process.argv[1]).publishable_key' "$TV_BACKEND_DIR/keys.json")"
export TV_BENCH_PUBLISHABLE_KEY
node bench/student-page.mjs
node bench/student-class.mjs
