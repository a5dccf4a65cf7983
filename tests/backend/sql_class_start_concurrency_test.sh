#!/usr/bin/env bash
# A start tried again while the first try is still uncommitted (held up, as behind a lock, after the
# page stopped waiting for it): the repeat under the same name waits for the first try and answers
# its class, so the teacher ends with one class; when the first try fails instead, the repeat makes
# the class. A start under another name (a second window of the same sign-in) waits the same way and
# answers the same class. A named start that meets an end of the running class still uncommitted
# waits for the end and then takes up the teacher's next running class or makes a new one, instead
# of answering the ended class as running.
# Prints TAP. Run by scripts/test-backend-sql.sh, which sets PGHOST/PGPORT/PGUSER/PGDATABASE.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sql_held_transaction.sh"

# One round: the first try runs and holds its transaction open; the repeat, under the same name or
# (`$2` "other") another, waits for it; the first then ends with `$1` ("commit" or "rollback").
round() {
  local ending="$1" repeat_name="${2:-same}" teacher start second_start
  teacher="$("$psql" -X -At -c "select tests.new_user()")"
  start="$("$psql" -X -At -c "select gen_random_uuid()")"
  second_start="$start"
  if [ "$repeat_name" = other ]; then second_start="$("$psql" -X -At -c "select gen_random_uuid()")"; fi
  local label="$ending-$repeat_name"
  hold_as "first-$label" "$teacher" "select id from create_session(null, '$start')"
  check $? "($ending, $repeat_name name) the first try has made its class and is not committed yet"

  run_behind "second-$label" "$teacher" "select id from create_session(null, '$second_start')"
  check $? "($ending, $repeat_name name) the repeat waits for the first try"

  release_held "$ending"
  wait "$behind_pid"
  tap_failure_detail="$(cat "$work/first-$label.out" "$work/second-$label.out")"
  first="$(grep -E "$uuid" "$work/first-$label.out" | head -n1)"
  second="$(grep -E "$uuid" "$work/second-$label.out" | head -n1)"
  [ -n "$second" ] && ! grep -q ERROR "$work/second-$label.out"
  check $? "($ending, $repeat_name name) the repeat answers a class"
  active="$("$psql" -X -At -c "select string_agg(o.session_id::text, ',') from private.session_owners o join sessions s on s.id = o.session_id where o.owner_id = '$teacher' and s.status = 'active'")"
  if [ "$ending" = commit ]; then
    [ -n "$first" ] && [ "$second" = "$first" ] && [ "$active" = "$first" ]
    check $? "($ending, $repeat_name name) the repeat answers the first try's class, the teacher's only active class (first $first, repeat $second, active $active)"
  else
    [ -n "$second" ] && [ "$active" = "$second" ]
    check $? "($ending, $repeat_name name) the repeat made the class, the teacher's only active class (repeat $second, active $active)"
  fi
  tap_failure_detail=""
}

# The teacher's newest class runs; its end is held open while a named start of the same teacher runs
# into it. With `$1` "alone" it is the teacher's only class and the start must make a new one; with
# "older" an older class of the teacher still runs and the start must take that one up.
unnamed_start() {
  "$psql" -X -At -q -c "begin" -c "select tests.as_user('$1')" \
    -c "select id from create_session(null)" -c "commit" | grep -E "$uuid"
}

end_racing_start() {
  local others="$1" teacher older="" ended answer answered status active expected wanted="a new class"
  teacher="$("$psql" -X -At -c "select tests.new_user()")"
  if [ "$others" = older ]; then older="$(unnamed_start "$teacher")" wanted="the older class"; fi
  ended="$(unnamed_start "$teacher")"
  hold_as "end-$others" "$teacher" "select status from end_session('$ended')"
  check $? "(end racing a start, $others) the end has closed the class and is not committed yet"

  run_behind "start-$others" "$teacher" "select s.id, s.status from create_session(null, gen_random_uuid()) s"
  check $? "(end racing a start, $others) the start waits for the end"

  release_held commit
  wait "$behind_pid"
  tap_failure_detail="$(cat "$work/end-$others.out" "$work/start-$others.out")"
  answer="$(grep -E '^[0-9a-f-]{36}\|' "$work/start-$others.out" | head -n1)"
  answered="${answer%%|*}"
  status="$("$psql" -X -At -c "select status from sessions where id = '$ended'")"
  active="$("$psql" -X -At -c "select string_agg(o.session_id::text, ',') from private.session_owners o join sessions s on s.id = o.session_id where o.owner_id = '$teacher' and s.status = 'active'")"
  expected="${older:-$answered}"
  [ "$status" = closed ] && [ -n "$answered" ] && [ "$answered" != "$ended" ] && [ "$answer" = "$expected|active" ] \
    && [ "$active" = "$expected" ] && ! grep -q ERROR "$work/start-$others.out"
  check $? "(end racing a start, $others) after the end commits the start answers $wanted, the teacher's only active class (ended $ended, now $status; older ${older:-none}; answer $answer; active $active)"
  tap_failure_detail=""
}

round commit
round rollback
round commit other
end_racing_start alone
end_racing_start older
tap_end
