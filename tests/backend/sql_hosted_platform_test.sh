#!/usr/bin/env bash
# The platform migration on a project that already has its own sign-in tables (as a hosted one
# does): it must leave them as they are and give the gateway's role no rights on them. Prints TAP.
# Run by scripts/test-backend-sql.sh, which sets PGHOST/PGPORT/PGUSER/PGDATABASE.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sql_tap.sh"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scratch=tv_hosted_platform_test
trap '"$psql" -X -q -d postgres -c "drop database if exists $scratch with (force)" >/dev/null 2>&1' EXIT

"$psql" -X -q -d postgres -c "drop database if exists $scratch with (force)" -c "create database $scratch" >/dev/null
output="$("$psql" -X -q -At -v ON_ERROR_STOP=1 -d "$scratch" 2>&1 <<SQL
create schema auth;
create table auth.users (id uuid primary key, email text);
create table auth.sessions (id uuid primary key, user_id uuid);
create table auth.refresh_tokens (id bigserial primary key, token text, session_id uuid);
\i $repo/backend/sql/001_platform.sql
select 'COLUMNS ' || count(*) from information_schema.columns where table_schema = 'auth' and table_name = 'refresh_tokens';
select 'INDEXES ' || count(*) from pg_indexes where schemaname = 'auth' and indexname in ('sessions_user_id_idx', 'refresh_tokens_session_id_idx');
select 'WRITABLE ' || bool_or(has_table_privilege('authenticator', 'auth.' || t, 'INSERT')
                              or has_table_privilege('authenticator', 'auth.' || t, 'UPDATE'))
  from unnest(array['users', 'sessions', 'refresh_tokens']) t;
SQL
)"
status=$?

[ "$status" = 0 ]; check $? "the platform migration applies over existing sign-in tables"
[ "$status" = 0 ] || printf '%s\n' "$output" | sed 's/^/# /'
grep -qx 'COLUMNS 3' <<<"$output"; check $? "the existing tables keep their columns"
grep -qx 'INDEXES 0' <<<"$output"; check $? "no index is added to them"
grep -qx 'WRITABLE false' <<<"$output"; check $? "the gateway's role gains no right to change them"
tap_end
