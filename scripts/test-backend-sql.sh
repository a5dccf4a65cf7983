#!/usr/bin/env bash
# Tests of the database rules, without the gateway: a private PostgreSQL cluster (database only),
# the migrations applied from scratch, then every tests/backend/sql_*_test.sql (pgTAP, each in a
# transaction that is rolled back) and every tests/backend/sql_*_test.sh (TAP from a shell script).
# Ends with "N passed, N failed, N skipped" and exits non-zero when anything failed. A file passes
# only when it reached its end: its plan (`1..N`) printed and N results after it.
#
# Environment: TV_SQL_TEST_DIR (data folder, default <repo>/.data/sql-test), TV_SQL_TEST_PG_PORT
# (30439; PostgreSQL listens on a socket only), TV_TEST_REPORTS (a folder for each file's TAP, which
# scripts/test.sh reads for skipped tests). Needs the Debian package postgresql-15-pgtap.
set -uo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TV_BACKEND_DIR="${TV_SQL_TEST_DIR:-$repo/.data/sql-test}"
export TV_PG_PORT="${TV_SQL_TEST_PG_PORT:-30439}"
backend="$repo/scripts/local-backend.sh"
pg_bin=/usr/lib/postgresql/15/bin
only="${1:-}"

if [ ! -f /usr/share/postgresql/15/extension/pgtap.control ]; then
  echo "test-backend-sql: pgTAP is missing; install the Debian package postgresql-15-pgtap (scripts/setup.sh)" >&2
  exit 1
fi

passed=0
failed=0
skipped=0
log="$TV_BACKEND_DIR/logs/sql-tests.log"
reports="${TV_TEST_REPORTS:-}"
if [ -n "$reports" ]; then mkdir -p "$reports"; fi

stop_backend() { "$backend" stop >/dev/null 2>&1 || true; }
trap stop_backend EXIT

"$backend" start --db-only >/dev/null || { echo "test-backend-sql: the database did not start" >&2; exit 1; }
socket_dir="$(readlink -f "$TV_BACKEND_DIR/pg")/run"
export PGHOST="$socket_dir" PGPORT="$TV_PG_PORT" PGUSER=postgres PGDATABASE=tavrolin
export PGOPTIONS='-c client_min_messages=warning -c search_path=public,tap'
psql_run() { "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 "$@"; }

# Count TAP lines; a file that stops early (no plan, or another number of results than it
# plans: an `exit 0` halfway counts), or exits non-zero, fails as a whole.
count_tap() {
  local name="$1" output="$2" status="$3" ok bad skip plan results
  local skips='^ *(not )?ok [0-9]+.*# *(skip|todo)'
  ok=$(grep -E '^ *ok [0-9]+' <<<"$output" | grep -cviE "$skips" || true)
  bad=$(grep -cE '^ *not ok [0-9]+' <<<"$output" || true)
  skip=$(grep -ciE "$skips" <<<"$output" || true)
  results=$(grep -cE '^(not )?ok [0-9]+' <<<"$output" || true)
  plan=$(sed -nE 's/^1\.\.([0-9]+).*/\1/p' <<<"$output" | head -n1)
  passed=$((passed + ok))
  failed=$((failed + bad))
  skipped=$((skipped + skip))
  if [ -n "$reports" ]; then printf '%s\n' "$output" >"$reports/$name.tap"; fi
  grep -E '^ *not ok|^ *# ' <<<"$output" | sed "s|^|$name: |"
  grep -iE "$skips" <<<"$output" | sed "s|^|$name: skipped: |"
  if [ "$status" != 0 ] || grep -q '# Looks like you planned' <<<"$output"; then
    failed=$((failed + 1))
    echo "$name: stopped early or ran another number of tests than planned (exit $status); see $log"
  elif [ -z "$plan" ] || [ "$plan" = 0 ] || [ "$plan" != "$results" ]; then
    failed=$((failed + 1))
    echo "$name: did not reach its end: it plans ${plan:-nothing} and printed $results results; see $log"
  fi
  echo "$name: $ok passed, $bad failed, $skip skipped"
}

# Migrations from scratch, and a second start applies nothing.
psql_run -d postgres -c "drop database if exists tavrolin with (force)" >/dev/null
second_start=""
if "$backend" start --db-only >"$log" 2>&1 && second_start="$("$backend" start --db-only 2>&1)"; then
  migrations=$(ls "$repo"/backend/sql/[0-9][0-9][0-9]_*.sql | wc -l)
  recorded=$(psql_run -tAc "select count(*) from tv_meta.schema_migrations")
  tap=$'1..3\nok 1 - every migration applies on an empty database'
  if [ "$recorded" = "$migrations" ]; then tap+=$'\nok 2 - each migration is recorded once'; else tap+=$'\nnot ok 2 - each migration is recorded once'; fi
  if grep -q '0 migration(s) applied' <<<"$second_start"; then tap+=$'\nok 3 - a second start applies nothing'; else tap+=$'\nnot ok 3 - a second start applies nothing'; fi
  count_tap migrations "$tap" 0
else
  count_tap migrations $'1..1\nnot ok 1 - every migration applies on an empty database' 0
  cat "$log" >&2
fi

psql_run -f "$repo/tests/backend/sql_helpers.sql" >>"$log" 2>&1 || { echo "test-backend-sql: installing the test helpers failed; see $log" >&2; exit 1; }

for file in "$repo"/tests/backend/sql_*_test.sql "$repo"/tests/backend/sql_*_test.sh; do
  [ -e "$file" ] || continue
  name="$(basename "$file")"
  if [ -n "$only" ] && [[ "$name" != *"$only"* ]]; then continue; fi
  if [[ "$file" == *.sql ]]; then
    output="$(psql_run -At -f "$file" 2>&1)"
  else
    output="$(bash "$file" 2>&1)"
  fi
  status=$?
  printf '%s\n' "$output" >>"$log"
  count_tap "$name" "$output" "$status"
done

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ]
