#!/usr/bin/env bash
# Counts in broadcasts stay true when two students act at the same moment: the second poll answer or
# reaction, made while the first is still uncommitted, must count both, since the broadcast sent last
# is what the teacher's screen keeps. Prints TAP.
# Run by scripts/test-backend-sql.sh, which sets PGHOST/PGPORT/PGUSER/PGDATABASE.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sql_tap.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

setup="$("$psql" -X -At -v ON_ERROR_STOP=1 <<'SQL'
select tests.new_user() as teacher \gset
select tests.new_user() as first \gset
select tests.new_user() as second \gset
begin;
select tests.as_user(:'teacher');
select id as class, code from create_session(null) \gset
select create_poll(:'class', 'Ready?', '["yes", "no"]') ->> 'id' as poll \gset
select tests.as_user(:'first');
select join_session(:'code');
select id as question from ask_question(:'class', 'Which reaction wins?') \gset
select tests.as_user(:'second');
select join_session(:'code');
commit;
select 'POLL ' || :'poll';
select 'QUESTION ' || :'question';
select 'FIRST ' || :'first';
select 'SECOND ' || :'second';
SQL
)" || { echo "not ok 1 - setting up the class"; printf '%s\n' "$setup" | sed 's/^/# /'; echo "1..1"; exit 1; }

poll="$(sed -n 's/^POLL //p' <<<"$setup")"
question="$(sed -n 's/^QUESTION //p' <<<"$setup")"
first="$(sed -n 's/^FIRST //p' <<<"$setup")"
second="$(sed -n 's/^SECOND //p' <<<"$setup")"

# The first student's call stays uncommitted for a second while the second student's runs.
overlap() {
  local first_call="$1" second_call="$2" name="$3"
  "$psql" -X -At -c "begin" -c "select tests.as_user('$first')" -c "select $first_call" \
    -c "select pg_sleep(1)" -c "commit" >"$work/$name.first" 2>&1 &
  local pid=$!
  sleep 0.3
  "$psql" -X -At -c "begin" -c "select tests.as_user('$second')" -c "select $second_call" -c "commit" \
    >"$work/$name.second" 2>&1
  wait "$pid"
}

overlap "answer_poll('$poll', 0) ->> 'total'" "answer_poll('$poll', 1) ->> 'total'" poll
total="$(grep -xE '[0-9]+' "$work/poll.second")"
[ "$total" = 2 ]; check $? "the poll answer committed last counts both answers (got '$total')"
overlap "react_to_question('$question', 'like') -> 'reactions' ->> 'like'" \
        "react_to_question('$question', 'like') -> 'reactions' ->> 'like'" react
likes="$(grep -xE '[0-9]+' "$work/react.second")"
[ "$likes" = 2 ]; check $? "the reaction committed last counts both reactions (got '$likes')"
tap_end
