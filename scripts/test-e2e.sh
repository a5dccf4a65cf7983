#!/usr/bin/env bash
# Runs the end-to-end tests: the real desktop program under a private X display (with openbox and
# xcompmgr) and Chromium, against a private stack (backend + builds, scripts/e2e-stack.sh).
#
#   scripts/test-e2e.sh [vitest args…]          e.g. scripts/test-e2e.sh tests/e2e/smoke.test.ts
#
# TV_E2E_NAME (default ci) and TV_E2E_PORT_BASE (default 30500, so ports 30501-30519) choose the
# stack. Everything started here is stopped here, by pid, however the run ends.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO_ROOT"

name="${TV_E2E_NAME:-ci}"
base="${TV_E2E_PORT_BASE:-30500}"

for tool in Xvfb openbox xcompmgr xdpyinfo xdotool wmctrl xprop import pdftotext /usr/bin/chromium; do
  command -v "$tool" >/dev/null || die "test-e2e: $tool is missing; run scripts/setup.sh --tests"
done

source "$REPO_ROOT/scripts/e2e-session.sh"
run_in_e2e_session "end-to-end tests" "$name" "$base" npx vitest run --project e2e "$@"
