#!/usr/bin/env bash
# Broadcasts reach listeners only when the change commits: one psql session LISTENs on the channel
# the gateway listens on and makes changes that roll back, fail, or commit. Prints TAP.
# Run by scripts/test-backend-sql.sh, which sets PGHOST/PGPORT/PGUSER/PGDATABASE.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sql_tap.sh"

output="$("$psql" -X -At -v ON_ERROR_STOP=0 2>&1 <<'SQL'
listen realtime;
select tests.new_user() as teacher \gset
select tests.new_user() as alice \gset
begin;
select tests.as_user(:'teacher');
select id as class, code from create_session(null) \gset
select tests.as_user(:'alice');
select join_session(:'code');
commit;
\echo SECTION setup

begin;
select tests.as_user(:'alice');
select ask_question(:'class', 'A question that is rolled back');
rollback;
\echo SECTION rollback

begin;
select tests.as_user(:'alice');
select id as question from ask_question(:'class', 'A question that is kept') \gset
select 'before commit';
\echo SECTION before-commit
commit;
\echo SECTION commit

begin;
select tests.as_user(:'alice');
select ask_question(:'class', 'a question that is KEPT?');
commit;
\echo SECTION duplicate

begin;
select tests.as_user(:'teacher');
select end_session(:'class');
commit;
\echo SECTION end
\echo CLASS :class
SQL
)"

class="$(sed -n 's/^CLASS //p' <<<"$output")"
# The notifications printed in the section that ends with the given marker.
section() {
  awk -v mark="SECTION $1" '$0 == mark { print buf; exit } /^SECTION / { buf = ""; next } /^Asynchronous notification/ { buf = buf $0 "\n" }' <<<"$output"
}
tap_failure_detail="$output"
count() { grep -c 'Asynchronous notification' <<<"$1" || true; }

[ "$(count "$(section setup)")" = 0 ]; check $? "creating and joining a class broadcasts nothing"
[ "$(count "$(section rollback)")" = 0 ]; check $? "a question that is rolled back is never broadcast"
[ "$(count "$(section before-commit)")" = 0 ]; check $? "nothing is delivered before the commit"
committed="$(section commit)"
[ "$(count "$committed")" = 1 ]; check $? "the committed question is delivered once, at commit"
grep -q "\"topic\": \"session:$class\"" <<<"$committed" && grep -q '"event": "question_upserted"' <<<"$committed" \
  && grep -q '"private": true' <<<"$committed" && grep -q '"body": "A question that is kept"' <<<"$committed"
check $? "it is a private question_upserted on the class topic with the row"
[ "$(count "$(section duplicate)")" = 0 ]; check $? "a question refused halfway (duplicate) broadcasts nothing"
ended="$(section end)"
grep -q "\"topic\": \"session:$class\"" <<<"$ended" && grep -q '"event": "session_closed"' <<<"$ended"; check $? "ending the class broadcasts session_closed"
tap_end
