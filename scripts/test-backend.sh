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
  export TV_BACKEND_DIR="${TV_BACKEND_DIR:-$REPO_ROOT/.data/test-backend}"
  export TV_GATEWAY_PORT="${TV_GATEWAY_PORT:-55421}" TV_STUDENT_PORT="${TV_STUDENT_PORT:-55423}" TV_PG_PORT="${TV_PG_PORT:-55429}"
  bash scripts/local-backend.sh start
  started=1
  trap 'bash scripts/local-backend.sh stop' EXIT
  export TV_TEST_BACKEND_URL="http://127.0.0.1:$TV_GATEWAY_PORT"
  export TV_TEST_STUDENT_URL="http://127.0.0.1:$TV_STUDENT_PORT"
  TV_TEST_PUBLISHABLE_KEY="$(node -p 'require(process.argv[1]).publishable_key' "$TV_BACKEND_DIR/keys.json")"
  TV_TEST_SECRET_KEY="$(node -p 'require(process.argv[1]).secret_key' "$TV_BACKEND_DIR/keys.json")"
  export TV_TEST_PUBLISHABLE_KEY TV_TEST_SECRET_KEY
fi

status=0
npx vitest run --project backend tests/backend || status=$?
if [ "$started" = 1 ]; then
  bash scripts/local-backend.sh stop
  trap - EXIT
fi
exit "$status"
