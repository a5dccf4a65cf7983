#!/usr/bin/env bash
# Two launches of a poll in one class at the same moment: the second, started while the first is
# still uncommitted, replaces it as any new poll does, instead of failing on the one-open-poll rule.
# The class is only taken FOR SHARE, which both hold at once; what makes them take turns is the
# teacher's create_poll rate-limit row, updated before the open poll is closed and the new one added,
# so the second launch closes the first one's poll once that has committed. Prints TAP.
# Run by scripts/test-backend-sql.sh, which sets PGHOST/PGPORT/PGUSER/PGDATABASE.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sql_held_transaction.sh"

setup="$("$psql" -X -At -v ON_ERROR_STOP=1 <<'SQL'
select tests.new_user() as teacher \gset
begin;
select tests.as_user(:'teacher');
select id as class from create_session(null) \gset
select create_poll(:'class', 'The poll before', '["a", "b"]') ->> 'id' as before \gset
commit;
select 'TEACHER ' || :'teacher';
select 'CLASS ' || :'class';
select 'BEFORE ' || :'before';
SQL
)" || { echo "not ok 1 - setting up the class"; printf '%s\n' "$setup" | sed 's/^/# /'; echo "1..1"; exit 1; }
teacher="$(sed -n 's/^TEACHER //p' <<<"$setup")"
class="$(sed -n 's/^CLASS //p' <<<"$setup")"
before="$(sed -n 's/^BEFORE //p' <<<"$setup")"

# The first launch runs and then holds its transaction open, fed line by line through a pipe.
hold_as first "$teacher" "select create_poll('$class', 'The first launch', '[\"yes\", \"no\"]') ->> 'id'"
check $? "the first launch is done and not yet committed"

run_behind second "$teacher" "select create_poll('$class', 'The second launch', '[\"up\", \"down\"]') ->> 'id'"
check $? "the second launch waits for the first"

release_held commit
wait "$behind_pid"
tap_failure_detail="$(cat "$work/first.out" "$work/second.out")"

first="$(grep -E "$uuid" "$work/first.out" | head -n1)"
second="$(grep -E "$uuid" "$work/second.out" | head -n1)"
[ -n "$first" ]; check $? "the first launch answers its poll"
[ -n "$second" ] && ! grep -q ERROR "$work/second.out"; check $? "the second launch answers its poll instead of an error"
states="$("$psql" -X -At -c "select string_agg(question || '=' || status, ',' order by seq) from private.polls where session_id = '$class'")"
[ "$states" = "The poll before=closed,The first launch=closed,The second launch=open" ]
check $? "the second poll replaced the first, which replaced the one before (got $states)"
tap_end
