# The private local backend of the tests; sourced, never run.
#
#   start_test_backend
#
# Starts the backend in $TV_BACKEND_DIR (default .data/test-backend) on the tests' own ports, so
# that tests never touch the teacher's data: API 30421, browser variant 30422, student site 30423,
# mail service 30424, PostgreSQL 30429 (socket only), unless TV_GATEWAY_PORT, TV_WEB_PORT,
# TV_STUDENT_PORT, TV_MAIL_PORT or TV_PG_PORT say otherwise. They lie below the kernel's range for
# outgoing connections (32768-60999 on Linux), where a passing connection could hold one for a
# moment. It exports what the integration tests read:
# TV_TEST_BACKEND_URL, TV_TEST_STUDENT_URL, TV_TEST_PUBLISHABLE_KEY, TV_TEST_SECRET_KEY.
start_test_backend() {
  export TV_BACKEND_DIR="${TV_BACKEND_DIR:-$REPO_ROOT/.data/test-backend}"
  export TV_GATEWAY_PORT="${TV_GATEWAY_PORT:-30421}" TV_STUDENT_PORT="${TV_STUDENT_PORT:-30423}" TV_PG_PORT="${TV_PG_PORT:-30429}"
  bash "$REPO_ROOT/scripts/local-backend.sh" start || return 1
  export TV_TEST_BACKEND_URL="http://127.0.0.1:$TV_GATEWAY_PORT"
  export TV_TEST_STUDENT_URL="http://127.0.0.1:$TV_STUDENT_PORT"
  TV_TEST_PUBLISHABLE_KEY="$(node -p 'require(process.argv[1]).publishable_key' "$TV_BACKEND_DIR/keys.json")"
  TV_TEST_SECRET_KEY="$(node -p 'require(process.argv[1]).secret_key' "$TV_BACKEND_DIR/keys.json")"
  export TV_TEST_PUBLISHABLE_KEY TV_TEST_SECRET_KEY
}
