#!/usr/bin/env bash
# Runs the local backend: a private PostgreSQL cluster and the gateway in front of it.
#
#   scripts/local-backend.sh start [--db-only]   start (initialising and migrating first when needed)
#   scripts/local-backend.sh stop                stop what `start` started, by the pids it recorded
#   scripts/local-backend.sh status              say what runs; exit 0 only when everything runs
#
# Environment: TV_BACKEND_DIR (data folder, default <repo>/.data/backend), TV_PG_PORT (54329),
# TV_GATEWAY_PORT (54321), TV_STUDENT_PORT (54323), TV_STUDENT_ROOT (student-site folder, default
# backend/student/dist), TV_WEB_PORT (the browser variant, default the API port + 1, so
# 54322), TV_WEB_ROOT (its folder, default web/dist when built), TV_MAIL_PORT (the report e-mail
# service on loopback, default the student port + 1, so 54324), TV_MAIL_BUNDLE (default
# build/mail/tv-mail.mjs), TV_MAIL_SETTINGS (the relay settings, default <data>/mail.json).
#
# The report e-mail service runs when its bundle is built (npm run build:mail; `start` again after
# building starts it beside a running gateway). `start` fails when a service it starts does not
# come up: the gateway's API, student site and browser-variant ports, and the mail service once
# its bundle is built. It sends nothing
# until a relay is set in <data>/mail.json (read on every request, no restart needed):
#   {"host": "smtp.school.example", "port": 587, "security": "starttls", "user": "reports",
#    "passwordFile": "/path/to/password-file", "from": "Tavrolin <reports@school.example>"}
# "security" is "starttls" (default, required, never skipped), "tls" (port 465) or "none"; the
# password stays in its own file (mode 0600) and is never logged.
#
# PostgreSQL refuses to run as root, so as root it runs as the `postgres` OS user. It listens on a
# Unix socket in a folder only that user (and root) may enter; no TCP port is opened. Nothing is
# built here: scripts/build-gateway.sh builds the gateway binary.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pg_bin=/usr/lib/postgresql/15/bin
data_dir="${TV_BACKEND_DIR:-$repo/.data/backend}"
pg_port="${TV_PG_PORT:-54329}"
gateway_port="${TV_GATEWAY_PORT:-54321}"
student_port="${TV_STUDENT_PORT:-54323}"
gateway_bin="${TV_GATEWAY_BIN:-$repo/build/gateway/tv-gateway}"
database=tavrolin
log_dir="$data_dir/logs"
gateway_pid_file="$data_dir/gateway.pid"
keys_file="$data_dir/keys.json"
web_port="${TV_WEB_PORT:-$((gateway_port + 1))}"
mail_port="${TV_MAIL_PORT:-$((student_port + 1))}"
mail_bundle="${TV_MAIL_BUNDLE:-$repo/build/mail/tv-mail.mjs}"
mail_settings="${TV_MAIL_SETTINGS:-$data_dir/mail.json}"
mail_pid_file="$data_dir/mail.pid"

say() { printf 'local-backend: %s\n' "$*"; }
fail() { printf 'local-backend: %s\n' "$*" >&2; exit 1; }
source "$repo/scripts/http-probe.sh"

# How long a service may take to answer after its start: a loaded machine needs tens of seconds.
start_bound_s=60

[ -x "$pg_bin/postgres" ] || fail "PostgreSQL 15 is not installed ($pg_bin/postgres missing); run scripts/setup.sh."

# Run a command as the cluster's owner: the postgres OS user when we are root, else ourselves.
as_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# The cluster lives in <data>/pg. When the postgres user cannot reach that folder (a checkout under a
# private home folder), it lives in a per-checkout folder under /var/tmp instead, with <data>/pg a link
# to it, so that the data still survives restarts and the interface stays the same.
resolve_pg_base() {
  mkdir -p "$data_dir" "$log_dir"
  if [ -L "$data_dir/pg" ]; then
    pg_base="$(readlink "$data_dir/pg")"
  elif [ "$(id -u)" != 0 ] || [ -d "$data_dir/pg" ] || as_pg test -x "$(dirname "$data_dir")" 2>/dev/null; then
    pg_base="$data_dir/pg"
  else
    pg_base="/var/tmp/tavrolin-pg-$(printf '%s' "$data_dir" | sha1sum | cut -c1-12)"
    mkdir -p "$pg_base"
    ln -sfn "$pg_base" "$data_dir/pg"
  fi
  pg_data="$pg_base/data"
  pg_socket_dir="$pg_base/run"
  pg_log="$pg_base/postgres.log"
  # A Unix socket path must fit in 107 bytes.
  if [ $(( ${#pg_socket_dir} + 20 )) -gt 107 ]; then
    fail "the socket folder path $pg_socket_dir is too long for a Unix socket; set TV_BACKEND_DIR to a shorter path."
  fi
}

# The data folder must be reachable by the postgres user when we are root.
make_reachable_for_postgres() {
  # Others may pass through the data folder (to reach pg/) but not list or read it.
  if [ "$(id -u)" = 0 ] && [ "$pg_base" = "$data_dir/pg" ]; then
    chmod 0711 "$data_dir"
  else
    chmod 0700 "$data_dir"
  fi
  mkdir -p "$pg_base"
  if [ "$(id -u)" = 0 ]; then chown postgres:postgres "$pg_base"; fi
  chmod 0700 "$pg_base"
}

psql_admin() {
  PGOPTIONS='-c client_min_messages=warning' "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_socket_dir" -p "$pg_port" -U postgres "$@"
}

pg_running() {
  [ -d "$pg_data" ] && as_pg "$pg_bin/pg_ctl" -D "$pg_data" status >/dev/null 2>&1
}

init_cluster() {
  [ -f "$pg_data/PG_VERSION" ] && return 0
  say "initialising a new PostgreSQL cluster in $pg_data"
  make_reachable_for_postgres
  # Local (socket) connections only, trusted: the socket folder's permissions are the gate.
  as_pg "$pg_bin/initdb" -D "$pg_data" -U postgres --encoding=UTF8 --no-locale \
    --auth-local=trust --auth-host=reject >"$log_dir/initdb.log" 2>&1 \
    || fail "initdb failed; see $log_dir/initdb.log"
  as_pg sh -c "printf '%s\n' \"include_if_exists = 'tavrolin.conf'\" >> '$pg_data/postgresql.conf'"
}

write_runtime_conf() {
  local sock_escaped="${pg_socket_dir//\'/\'\'}"
  as_pg sh -c "cat > '$pg_data/tavrolin.conf'" <<EOF
# Written by scripts/local-backend.sh on every start.
listen_addresses = ''
port = $pg_port
unix_socket_directories = '$sock_escaped'
unix_socket_permissions = 0700
timezone = 'UTC'
log_timezone = 'UTC'
EOF
}

start_postgres() {
  make_reachable_for_postgres
  if pg_running; then
    say "PostgreSQL already runs (pid $(head -n1 "$pg_data/postmaster.pid" 2>/dev/null || echo '?'))"
    return 0
  fi
  write_runtime_conf
  mkdir -p "$pg_socket_dir"
  if [ "$(id -u)" = 0 ]; then chown postgres:postgres "$pg_socket_dir"; fi
  chmod 0700 "$pg_socket_dir"
  as_pg "$pg_bin/pg_ctl" -D "$pg_data" -l "$pg_log" -w -t 30 start >/dev/null \
    || fail "PostgreSQL did not start within 30 s; see $pg_log"
  say "PostgreSQL runs (pid $(head -n1 "$pg_data/postmaster.pid"), socket folder $pg_socket_dir, port $pg_port)"
}

ensure_database() {
  if [ -z "$(psql_admin -d postgres -tAc "select 1 from pg_database where datname = '$database'")" ]; then
    psql_admin -d postgres -c "create database $database"
  fi
}

# Applies backend/sql/NNN_name.sql once each, in order, each in one transaction with its record.
apply_migrations() {
  psql_admin -d "$database" <<'SQL'
create schema if not exists tv_meta;
revoke all on schema tv_meta from public;
create table if not exists tv_meta.schema_migrations (
  version integer primary key,
  name text not null,
  checksum text not null,
  applied_at timestamptz not null default now()
);
SQL
  local applied=0 file base version name checksum recorded
  for file in "$repo"/backend/sql/[0-9][0-9][0-9]_*.sql; do
    [ -e "$file" ] || continue
    base="$(basename "$file" .sql)"
    version=$((10#${base%%_*}))
    name="${base#*_}"
    checksum="$(sha256sum "$file" | cut -d' ' -f1)"
    recorded="$(psql_admin -d "$database" -tAc "select checksum from tv_meta.schema_migrations where version = $version")"
    if [ -n "$recorded" ]; then
      if [ "$recorded" != "$checksum" ]; then
        say "warning: migration $base was changed after it was applied; write a new migration instead"
      fi
      continue
    fi
    psql_admin -d "$database" -1 -f "$file" \
      -c "insert into tv_meta.schema_migrations (version, name, checksum) values ($version, '$name', '$checksum')" \
      >>"$log_dir/migrations.log" 2>&1 \
      || fail "migration $base failed and was rolled back; see $log_dir/migrations.log"
    say "applied migration $base"
    applied=$((applied + 1))
  done
  say "$applied migration(s) applied"
}

housekeeping() {
  psql_admin -d "$database" -tAc "select private.purge_old_classes()" >/dev/null \
    || say "warning: clearing old classes failed; see the PostgreSQL log"
}

# The pid in a pid file, only while that process runs the program MARKER names, so a reused pid
# is never taken for ours.
pid_in_file() {
  local file="$1" marker="$2" pid
  [ -f "$file" ] || return 1
  pid="$(cat "$file")"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  grep -qa "$marker" "/proc/$pid/cmdline" 2>/dev/null || return 1
  printf '%s\n' "$pid"
}

gateway_pid() { pid_in_file "$gateway_pid_file" tv-gateway; }

wait_for_health() {
  local pid="$1"
  wait_for_http "$gateway_port" /auth/v1/health 200 "$start_bound_s" "$pid" || return 1
  # Another program on the port could answer too: ours must still be alive.
  sleep 0.1
  kill -0 "$pid" 2>/dev/null
}

start_gateway() {
  local pid student_root web_root args port what
  if pid="$(gateway_pid)"; then
    say "gateway already runs (pid $pid) on http://127.0.0.1:$gateway_port"
    return 0
  fi
  args=(--keys "$keys_file" --listen "127.0.0.1:$gateway_port" --student-listen "127.0.0.1:$student_port"
        --pg "host=$pg_socket_dir port=$pg_port dbname=$database user=authenticator")
  # The site's folder is named even before it is built: the gateway reads files per request, so a
  # build made after the start is served at once.
  student_root="${TV_STUDENT_ROOT:-$repo/backend/student/dist}"
  args+=(--student-root "$student_root")
  # Named even before it is built, like the student site's: run.sh starts the backend first.
  web_root="${TV_WEB_ROOT:-$repo/web/dist}"
  args+=(--web-listen "127.0.0.1:$web_port" --web-root "$web_root")
  # Until the mail service runs, the gateway answers not_configured for it.
  args+=(--mail-upstream "127.0.0.1:$mail_port")
  setsid "$gateway_bin" "${args[@]}" >>"$log_dir/gateway.log" 2>&1 </dev/null &
  pid=$!
  printf '%s\n' "$pid" >"$gateway_pid_file"
  if ! wait_for_health "$pid"; then
    if ! kill -0 "$pid" 2>/dev/null; then
      tail -n 3 "$log_dir/gateway.log" >&2
      rm -f "$gateway_pid_file"
      fail "the gateway stopped right after starting (is port $gateway_port, $student_port or $web_port taken, or is it an old build that refuses an option? scripts/build-gateway.sh); see $log_dir/gateway.log"
    fi
    stop_gateway
    fail "the gateway did not answer /auth/v1/health on port $gateway_port ($HTTP_LAST); see $log_dir/gateway.log"
  fi
  # Any answer will do: a site not built yet answers 404 and is served once it is.
  for port in "$student_port" "$web_port"; do
    if ! wait_for_http "$port" / '[0-9]{3}' "$start_bound_s" "$pid"; then
      what="the student site"
      [ "$port" = "$web_port" ] && what="the browser variant"
      stop_gateway
      fail "the gateway does not serve $what on port $port ($HTTP_LAST); see $log_dir/gateway.log"
    fi
  done
  say "gateway runs (pid $pid): API http://127.0.0.1:$gateway_port, student site http://127.0.0.1:$student_port"
  say "browser variant: http://127.0.0.1:$web_port"
}

mail_pid() { pid_in_file "$mail_pid_file" tv-mail; }

# True once something accepts connections on the mail port.
mail_port_open() {
  timeout 1 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"' mail "$mail_port" 2>/dev/null
}

start_mail() {
  local pid key deadline
  [ -f "$mail_bundle" ] || { say "no mail service bundle at $mail_bundle (npm run build:mail); report e-mails answer not_configured"; return 0; }
  if pid="$(mail_pid)"; then
    say "mail service already runs (pid $pid) on 127.0.0.1:$mail_port"
    return 0
  fi
  command -v node >/dev/null || fail "node is not on PATH, so the mail service ($mail_bundle) cannot run; install Node.js"
  # Only the publishable key: the service acts with each teacher's own token and needs no secret.
  key="$(node -p 'require(process.argv[1]).publishable_key' "$keys_file")"
  setsid node "$mail_bundle" --listen "127.0.0.1:$mail_port" --backend-url "http://127.0.0.1:$gateway_port" \
    --publishable-key "$key" --settings "$mail_settings" >>"$log_dir/mail.log" 2>&1 </dev/null &
  pid=$!
  printf '%s\n' "$pid" >"$mail_pid_file"
  deadline=$((SECONDS + start_bound_s))
  while :; do
    if ! kill -0 "$pid" 2>/dev/null; then
      rm -f "$mail_pid_file"
      tail -n 3 "$log_dir/mail.log" >&2
      fail "the mail service stopped right after starting (is port $mail_port taken?); see $log_dir/mail.log"
    fi
    if mail_port_open; then
      say "mail service runs (pid $pid) on 127.0.0.1:$mail_port; relay settings: $mail_settings"
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.2
  done
  stop_mail
  fail "the mail service did not listen on port $mail_port within $start_bound_s s; see $log_dir/mail.log"
}

# Ends a process of ours by its pid: TERM, up to 10 s to finish, then KILL.
stop_by_pid() {
  local pid="$1" what="$2" i
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then
    say "$what (pid $pid) did not stop within 10 s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  say "$what stopped"
}

stop_mail() {
  local pid
  if pid="$(mail_pid)"; then stop_by_pid "$pid" "mail service"; fi
  rm -f "$mail_pid_file"
}

stop_gateway() {
  local pid
  if pid="$(gateway_pid)"; then stop_by_pid "$pid" "gateway"; fi
  rm -f "$gateway_pid_file"
}

stop_postgres() {
  if pg_running; then
    as_pg "$pg_bin/pg_ctl" -D "$pg_data" -m fast -w -t 30 stop >/dev/null \
      || fail "PostgreSQL did not stop within 30 s; see $pg_log"
    say "PostgreSQL stopped"
  fi
}

cmd="${1:-}"
shift || true
db_only=0
for arg in "$@"; do
  case "$arg" in
    --db-only) db_only=1 ;;
    *) fail "unknown option $arg (usage: $0 start [--db-only] | stop | status)" ;;
  esac
done

case "$cmd" in
  start)
    resolve_pg_base
    init_cluster
    start_postgres
    ensure_database
    apply_migrations
    housekeeping
    if [ "$db_only" = 1 ]; then
      say "database only, as asked (--db-only)"
    elif [ ! -x "$gateway_bin" ]; then
      say "no gateway binary at $gateway_bin (build it with scripts/build-gateway.sh); only PostgreSQL runs"
    else
      start_gateway
      start_mail
    fi
    say "socket folder: $pg_socket_dir (port $pg_port, database $database)"
    say "key file: $keys_file"
    ;;
  stop)
    resolve_pg_base
    stop_mail
    stop_gateway
    stop_postgres
    ;;
  status)
    resolve_pg_base
    ok=0
    if pg_running; then
      say "PostgreSQL runs (pid $(head -n1 "$pg_data/postmaster.pid"), socket folder $pg_socket_dir, port $pg_port)"
    else
      say "PostgreSQL is stopped"; ok=3
    fi
    if pid="$(gateway_pid)"; then
      say "gateway runs (pid $pid) on http://127.0.0.1:$gateway_port"
    else
      say "gateway is stopped"; ok=3
    fi
    if pid="$(mail_pid)"; then
      say "mail service runs (pid $pid) on 127.0.0.1:$mail_port"
    elif [ -f "$mail_bundle" ]; then
      say "mail service is stopped"; ok=3
    fi
    say "key file: $keys_file"
    exit "$ok"
    ;;
  *)
    fail "usage: $0 start [--db-only] | stop | status"
    ;;
esac
