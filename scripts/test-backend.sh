#!/usr/bin/env bash
# Builds the gateway, runs its unit tests, and runs the gateway's integration tests
# (tests/backend/*.test.ts, the unmodified client library against PostgreSQL and the gateway).
# When TV_TEST_BACKEND_URL names a running backend it is used as it is; otherwise a private test
# backend is started on its own ports (data in .data/test-backend) and stopped afterwards.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO_ROOT"

bash scripts/build-gateway.sh
ctest --test-dir build/gateway --output-on-failure

started=0
if [ -z "${TV_TEST_BACKEND_URL:-}" ]; then
  source "$REPO_ROOT/scripts/test-backend-env.sh"
  start_test_backend
  started=1
  trap 'bash scripts/local-backend.sh stop' EXIT
fi

status=0
npx vitest run --project backend tests/backend || status=$?
if [ "$started" = 1 ]; then
  bash scripts/local-backend.sh stop
  trap - EXIT
fi
exit "$status"
