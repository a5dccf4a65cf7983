#!/usr/bin/env bash
# Benchmark (not a test): "Start class" in the real desktop program on a slow network. Run from the
# repository, after scripts/test.sh has installed and built everything:
#
#   bash bench/start-on-slow-network.sh [LAUNCHES] [MAX_DELAY_MS]       defaults 20 and 2500
#
# It starts its own end-to-end stack (scripts/e2e-stack.sh; NAME, default slowstart, and BASE, default
# 31000, choose it: data in .data/e2e-NAME, builds in build/e2e-NAME, ports BASE+1 to BASE+19) and a
# virtual desktop session, then moves the stack's gateway from BASE+1, where the program was built to
# find its backend, to BASE+5 and puts the slow relay (bench/slow-relay.mjs) on BASE+1 in front of it:
# every chunk in either direction waits a random 0 to MAX_DELAY_MS ms, in order within its direction.
# Between the relay and the gateway, on BASE+6, a pass-through tap (bench/start-on-slow-network-tap.mjs)
# notes when each request reached the gateway and when it was answered there, so the figures tell the
# network's share of a wait from the backend's. Then it launches the program LAUNCHES times, each with
# a fresh temporary home (a new anonymous teacher), clicks "Start class" as soon as it is enabled and
# watches the page for at least 60 s after the click and at least 30 s after the first outcome
# (bench/start-on-slow-network.sim.ts).
#
# Prints a table per launch (time to the class-in-progress screen or to the start screen's error,
# a class shown after the error, what showed at 60 s, the classes the backend holds for the launch),
# the page's backend requests with their send and answer times, and a summary. The figures also go
# to build/e2e-NAME/start-on-slow-network-<time>.json and .txt (the tap's notes: <time>-gateway.jsonl).
# Everything started here (the stack, the desktop session, the relay, the tap, the programs) is
# stopped here, by pid, however the run ends. A run of 20 launches takes about 30 minutes.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
cd "$REPO_ROOT"

launches="${1:-20}"
max_delay="${2:-2500}"
name="${NAME:-slowstart}"
base="${BASE:-31000}"

[[ "$launches" =~ ^[0-9]+$ ]] && [ "$launches" -ge 1 ] || die "LAUNCHES must be a whole number of at least 1, not \"$launches\""
[[ "$max_delay" =~ ^[0-9]+$ ]] || die "MAX_DELAY_MS must be a whole number, not \"$max_delay\""
[[ "$base" =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$((base + 19))" -lt 32768 ] \
  || die "BASE \"$base\" must be a number from 1024 with BASE+19 below 32768 (the range for outgoing connections)"
for tool in Xvfb openbox xcompmgr xdpyinfo xdotool node; do
  command -v "$tool" >/dev/null || die "start-on-slow-network: $tool is missing; run scripts/setup.sh --tests"
done

# Runs inside the stack and the desktop session; a subshell, so that the relay has a trap of its own
# and is stopped, by its pid, before the session's cleanup stops the stack.
measure_behind_relay() {
  (
    api_port=$((base + 1))
    gateway_port=$((base + 5))
    tap_port=$((base + 6))
    logs="$REPO_ROOT/build/e2e-$name"
    stamp="$(date -u +%Y%m%dT%H%M%SZ)"
    relay_log="$logs/start-on-slow-network-relay.log"
    tap_out="$logs/start-on-slow-network-tap.out"
    tap_log="$logs/start-on-slow-network-$stamp-gateway.jsonl"
    relay_pid=""
    tap_pid=""
    # Stops a process started here, by its pid, only while it still runs the program named.
    stop_own() {
      local pid="$1" marker="$2"
      if [ -n "$pid" ] && grep -qa "$marker" "/proc/$pid/cmdline" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
      fi
    }
    stop_relay_and_tap() {
      stop_own "$relay_pid" slow-relay.mjs
      relay_pid=""
      stop_own "$tap_pid" start-on-slow-network-tap
      tap_pid=""
    }
    # Waits up to 10 s for a process of ours to print WORD in its log.
    wait_for_word() {
      local pid="$1" log="$2" word="$3" what="$4"
      for _ in $(seq 1 100); do
        grep -q "$word" "$log" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; die "$what stopped right after starting (is its port taken?)"; }
        sleep 0.1
      done
      die "$what did not say it was up within 10 s; see $log"
    }
    trap stop_relay_and_tap EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    # The gateway moves to BASE+5; the other ports, the data folder and the sites stay as the stack set them.
    bash scripts/local-backend.sh stop >"$logs/start-on-slow-network-backend.log" 2>&1 \
      || { cat "$logs/start-on-slow-network-backend.log" >&2; die "stopping the stack's backend failed"; }
    TV_GATEWAY_PORT="$gateway_port" bash scripts/local-backend.sh start >>"$logs/start-on-slow-network-backend.log" 2>&1 \
      || { cat "$logs/start-on-slow-network-backend.log" >&2; die "the backend did not start again with its gateway on port $gateway_port"; }
    # local-backend.sh waited for the gateway's health answer on the new port; it must be the only one.
    if [ -n "$(http_status "$api_port" /auth/v1/health || true)" ]; then die "port $api_port still answers after the gateway moved to $gateway_port"; fi

    # program -> relay (BASE+1, slow) -> tap (BASE+6, notes each request and answer at the gateway) -> gateway (BASE+5)
    node bench/start-on-slow-network-tap.mjs "$tap_port" "$gateway_port" "$tap_log" >"$tap_out" 2>&1 </dev/null &
    tap_pid=$!
    wait_for_word "$tap_pid" "$tap_out" "tap up" "the tap"
    node bench/slow-relay.mjs "$api_port" "$tap_port" "$max_delay" >"$relay_log" 2>&1 </dev/null &
    relay_pid=$!
    wait_for_word "$relay_pid" "$relay_log" "relay up" "the relay"
    # The probe goes through the relay as the program's requests do, and asks again until it has an
    # answer: each try may wait up to MAX_DELAY_MS per chunk both ways.
    node -e '
      const [url, pid] = process.argv.slice(1);
      const deadline = Date.now() + 60_000;
      (async () => {
        let last = "";
        for (;;) {
          const asked = Date.now();
          try {
            const answer = await fetch(url, { signal: AbortSignal.timeout(15_000) });
            await answer.text();
            if (answer.status === 200) return console.log(`answered 200 in ${((Date.now() - asked) / 1000).toFixed(1)} s`);
            last = `answered ${answer.status}`;
          } catch (e) {
            last = e.message;
          }
          try { process.kill(Number(pid), 0); } catch { last = "the relay has ended"; break; }
          if (Date.now() > deadline) break;
          await new Promise((done) => setTimeout(done, 200));
        }
        console.error(last);
        process.exit(1);
      })();
    ' "http://127.0.0.1:$api_port/auth/v1/health" "$relay_pid" >"$logs/start-on-slow-network-probe.log" 2>&1 \
      || die "the API does not answer through the relay on port $api_port within 60 s ($(cat "$logs/start-on-slow-network-probe.log"))"
    say "API answers through the relay ($(cat "$logs/start-on-slow-network-probe.log")): http://127.0.0.1:$api_port -> tap $tap_port -> gateway http://127.0.0.1:$gateway_port (relay pid $relay_pid, 0-$max_delay ms per chunk; tap pid $tap_pid)"

    TV_SLOWSTART_LAUNCHES="$launches" TV_SLOWSTART_MAX_DELAY_MS="$max_delay" \
      TV_SLOWSTART_DIRECT_URL="http://127.0.0.1:$gateway_port" TV_SLOWSTART_GATEWAY_LOG="$tap_log" \
      TV_SLOWSTART_OUT="$logs/start-on-slow-network-$stamp.json" \
      npx vitest run -c bench/start-on-slow-network.config.ts
  )
}

source "$REPO_ROOT/scripts/e2e-session.sh"
run_in_e2e_session "start-on-slow-network benchmark" "$name" "$base" measure_behind_relay
