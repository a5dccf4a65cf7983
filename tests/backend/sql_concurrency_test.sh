#!/usr/bin/env bash
# Limits hold when many calls arrive at once: parallel psql sessions ask into a nearly full class
# and vote the same question many times over. Prints TAP.
# Run by scripts/test-backend-sql.sh, which sets PGHOST/PGPORT/PGUSER/PGDATABASE.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sql_tap.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

setup="$("$psql" -X -At -v ON_ERROR_STOP=1 <<'SQL'
select tests.new_user() as teacher \gset
begin;
select tests.as_user(:'teacher');
select id as class, code from create_session(null) \gset
commit;
create temp table students as select tests.new_user() as id from generate_series(1, 30);
select set_config('tests.code', :'code', false);
do $$
declare s uuid;
begin
  for s in select id from students loop
    perform tests.as_user(s);
    perform join_session(current_setting('tests.code'));
    perform tests.as_admin();
  end loop;
end $$;
update private.session_stats set question_count = 990 where session_id = :'class';
select tests.new_user() as voter \gset
begin;
select tests.as_user(:'voter');
select join_session(:'code');
select id as question from ask_question(:'class', 'Which one is voted on?') \gset
commit;
select 'CLASS ' || :'class';
select 'QUESTION ' || :'question';
select 'VOTER ' || :'voter';
select 'STUDENT ' || id from students;
SQL
)" || { echo "not ok 1 - setting up the class"; printf '%s\n' "$setup" | sed 's/^/# /'; echo "1..1"; exit 1; }

class="$(sed -n 's/^CLASS //p' <<<"$setup")"
question="$(sed -n 's/^QUESTION //p' <<<"$setup")"
voter="$(sed -n 's/^VOTER //p' <<<"$setup")"
i=0
for student in $(sed -n 's/^STUDENT //p' <<<"$setup"); do
  i=$((i + 1))
  "$psql" -X -At -c "begin" -c "select tests.as_user('$student')" \
    -c "select id from ask_question('$class', 'Parallel question number $i')" -c "commit" \
    >"$work/ask.$i" 2>&1 &
done
for i in $(seq 1 10); do
  "$psql" -X -At -c "begin" -c "select tests.as_user('$voter')" \
    -c "select votes_count from vote_question('$question')" -c "commit" >"$work/vote.$i" 2>&1 &
done
wait

stored="$("$psql" -X -At -c "select count(*) from questions where session_id = '$class' and body like 'Parallel%'")"
full="$(cat "$work"/ask.* | grep -c 'SESSION_FULL' || true)"
counted="$("$psql" -X -At -c "select question_count from private.session_stats where session_id = '$class'")"
[ "$stored" = 9 ]; check $? "30 questions at once into a class with room for 10 (one taken): 9 are stored (got $stored)"
[ "$full" = 21 ]; check $? "the other 21 answer SESSION_FULL (got $full)"
[ "$counted" = 1000 ]; check $? "the class counts 1,000 questions (got $counted)"
votes="$("$psql" -X -At -c "select votes_count from questions where id = '$question'")"
already="$(cat "$work"/vote.* | grep -c 'ALREADY_VOTED' || true)"
[ "$votes" = 1 ]; check $? "ten simultaneous votes of one student count once (got $votes)"
[ "$already" = 9 ]; check $? "the nine others answer ALREADY_VOTED (got $already)"
tap_end
