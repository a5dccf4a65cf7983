#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: front-end unit tests, the
# shell's and the gateway's C++ tests, the database rules, the integration tests against a
# private local backend, and the native tests of the desktop program under a virtual display.
# Every step runs even when an earlier one failed; the exit code says whether all passed.
# Here every test can run (the display, the tools, the backend and Chromium are all there), so a
# step whose tests skipped any test fails, naming each one with its reason.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO_ROOT"

bash scripts/setup.sh --tests
bash scripts/build.sh

source "$REPO_ROOT/scripts/test-backend-env.sh"
export TV_BACKEND_DIR="$REPO_ROOT/.data/test-backend"

failed=()
step() {
  local name="$1"; shift
  say "Test step: $name"
  if "$@"; then
    echo "step '$name' passed"
  else
    echo "step '$name' FAILED"
    failed+=("$name")
  fi
}

# Runs a step's tests with a folder of their own for their reports (TV_TEST_REPORTS: vitest's through
# scripts/skipped-tests-reporter.ts, ctest's JUnit, the SQL tests' TAP), then fails when a test in
# them did not run, or when they wrote none.
reports="$REPO_ROOT/build/test-reports"
rm -rf "$reports"
without_skips() {
  local folder="$reports/$1" status=0
  shift
  mkdir -p "$folder"
  TV_TEST_REPORTS="$folder" "$@" || status=$?
  node scripts/skipped-tests.mjs "$folder" || status=1
  return "$status"
}

gateway_unit_tests() {
  ctest --test-dir build/gateway --output-on-failure --no-tests=error --output-junit "$TV_TEST_REPORTS/gateway-unit.xml"
}

# Every run starts from an empty database with fresh keys, whatever an earlier run left.
fresh_test_backend() {
  bash scripts/local-backend.sh stop >/dev/null 2>&1 || true
  if [ -e "$TV_BACKEND_DIR/pg" ]; then
    rm -rf "$(readlink -f "$TV_BACKEND_DIR/pg")"
  fi
  rm -rf "$TV_BACKEND_DIR"
  start_test_backend
}

step "type check" npm run --silent typecheck
step "front-end unit tests" without_skips web npx vitest run --project web
step "gateway unit tests" without_skips gateway gateway_unit_tests
step "database rules" without_skips sql bash scripts/test-backend-sql.sh
if fresh_test_backend; then
  trap 'bash scripts/local-backend.sh stop' EXIT
  step "backend and live model integration tests" without_skips backend npx vitest run --project backend
  bash scripts/local-backend.sh stop
  trap - EXIT
else
  bash scripts/local-backend.sh stop || true
  failed+=("start the test backend")
fi
step "desktop shell tests" without_skips shell bash scripts/test-shell.sh
step "end-to-end tests" without_skips e2e bash scripts/test-e2e.sh

echo
if [ "${#failed[@]}" -eq 0 ]; then
  echo "All test steps passed."
else
  echo "Failed test steps: ${failed[*]}"
  exit 1
fi
