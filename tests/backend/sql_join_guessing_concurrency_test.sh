#!/usr/bin/env bash
# A guesser who sends many joins at once gets no more tries than one who sends them one by one.
# Prints TAP. Run by scripts/test-backend-sql.sh, which sets PGHOST/PGPORT/PGUSER/PGDATABASE.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sql_tap.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

guesser="$("$psql" -X -At -v ON_ERROR_STOP=1 -c "select tests.new_user()")" \
  || { echo "not ok 1 - setting up the guesser"; echo "1..1"; exit 1; }
started=$(date +%s)
for i in $(seq 1 25); do
  "$psql" -X -At -c "begin" -c "select tests.as_user('$guesser')" \
    -c "select join_session('ZZZZZ' || substr('23456789ABCDEFGHJKMNPQRSTUV', $i, 1))->>'message'" -c "commit" \
    >"$work/join.$i" 2>&1 &
done
wait
# One failure is forgiven every 5 seconds, so a slow machine that spreads the 25 over more time may
# let one more through for each 5 seconds they took.
extra=$(( ($(date +%s) - started + 1) / 5 ))

wrong="$(cat "$work"/join.* | grep -c '^SESSION_NOT_FOUND$' || true)"
limited="$(cat "$work"/join.* | grep -c 'RATE_LIMITED' || true)"
hits="$("$psql" -X -At -c "select hits from private.rate_limits where bucket = 'join_failed' and subject = '$guesser'")"
[ "$wrong" -ge 10 ] && [ "$wrong" -le $((10 + extra)) ]
check $? "25 wrong codes at once: 10 are looked up, plus one per 5 seconds they took (got $wrong, $extra allowed over 10)"
[ $((wrong + limited)) = 25 ]; check $? "the others answer RATE_LIMITED (got $limited)"
[ "$hits" = 10 ]; check $? "10 failed attempts are held (got $hits)"
tap_end
