# Sourced by the shell SQL tests that hold one transaction open while a second one runs into it.
#   hold_open NAME            starts a psql session named "$tag-NAME" that reads its statements from
#                             descriptor 3 (`echo "…;" >&3`); its output goes to $work/NAME.out
#   wait_until_session NAME CONDITION
#                             waits (bounded, 10 s) until pg_stat_activity shows that session in the
#                             state CONDITION, e.g. "state = 'idle in transaction'"
#   release_held ENDING       sends ENDING ("commit" or "rollback"), closes descriptor 3 and waits
#                             for the held session to end
#   hold_as NAME USER STATEMENT
#                             hold_open NAME, then STATEMENT as USER in a transaction left open;
#                             succeeds once that session is idle in it, uncommitted
#   run_behind NAME USER STATEMENT
#                             STATEMENT as USER in a transaction of its own, in the background
#                             (pid in $behind_pid, output in $work/NAME.out); succeeds once it waits
#                             on a lock
# The work folder, and a session still held when the test stops, are cleaned up at exit.
source "$(dirname "${BASH_SOURCE[0]}")/sql_tap.sh"
work="$(mktemp -d)"
tag="tv-held-$$"
held_pid=""
uuid='^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'

release_at_exit() {
  exec 3>&- 2>/dev/null
  [ -n "$held_pid" ] && kill "$held_pid" 2>/dev/null
  rm -rf "$work"
}
trap release_at_exit EXIT

hold_open() {
  mkfifo "$work/$1.in"
  PGAPPNAME="$tag-$1" "$psql" -X -At <"$work/$1.in" >"$work/$1.out" 2>&1 &
  held_pid=$!
  exec 3>"$work/$1.in"
}

wait_until_session() {
  local query="select count(*) from pg_stat_activity where application_name = '$tag-$1' and $2"
  for _ in $(seq 1 200); do
    [ "$("$psql" -X -At -c "$query")" = 1 ] && return 0
    sleep 0.05
  done
  return 1
}

release_held() {
  echo "$1;" >&3
  exec 3>&-
  wait "$held_pid"
  held_pid=""
}

hold_as() {
  hold_open "$1"
  echo "begin; select tests.as_user('$2');" >&3
  echo "$3;" >&3
  wait_until_session "$1" "state = 'idle in transaction'"
}

run_behind() {
  PGAPPNAME="$tag-$1" "$psql" -X -At -c "begin" -c "select tests.as_user('$2')" -c "$3" -c "commit" >"$work/$1.out" 2>&1 &
  behind_pid=$!
  wait_until_session "$1" "wait_event_type = 'Lock'"
}
