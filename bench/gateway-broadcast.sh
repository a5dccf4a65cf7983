#!/usr/bin/env bash
# Benchmark (not a test) of the gateway's broadcast fan-out: 1,000 sockets on one class while
# students ask 20 questions per second for 30 s. Run from the repository:
#
#   bash bench/gateway-broadcast.sh
#
# It builds the gateway, starts a private backend (data in .data/bench-backend, ports
# 56421/56423/56429) and stops it afterwards. TV_BENCH_SOCKETS, TV_BENCH_RATE and TV_BENCH_SECONDS
# change the load. Prints latency (median, p99), lost messages and memory per socket as JSON.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

bash scripts/build-gateway.sh >/dev/null
export TV_BACKEND_DIR="$repo/.data/bench-backend" TV_GATEWAY_PORT=56421 TV_STUDENT_PORT=56423 TV_PG_PORT=56429
bash scripts/local-backend.sh start >/dev/null
trap 'bash scripts/local-backend.sh stop >/dev/null' EXIT

export TV_BENCH_BACKEND_URL="http://127.0.0.1:$TV_GATEWAY_PORT"
TV_BENCH_PUBLISHABLE_KEY="$(node -p 'require(process.argv[1]).publishable_key' "$TV_BACKEND_DIR/keys.json")"
TV_BENCH_GATEWAY_PID="$(cat "$TV_BACKEND_DIR/gateway.pid")"
export TV_BENCH_PUBLISHABLE_KEY TV_BENCH_GATEWAY_PID
node bench/gatewayBroadcast.mjs
