# Sourced by the shell tests of scripts/test-backend-sql.sh (it runs only sql_*_test.sh itself).
# `check STATUS DESCRIPTION` prints the next TAP result for a command's exit status; when
# tap_failure_detail is set, a failure prints it too, as TAP comments. The test's last line is
# `tap_end`: it prints the plan, which the runner requires, so a test that stops before its end
# (an early `exit 0` too) fails there instead of counting as passed.
psql=/usr/lib/postgresql/15/bin/psql
tap_failure_detail=""
n=0
check() {
  n=$((n + 1))
  if [ "$1" = 0 ]; then
    echo "ok $n - $2"
  else
    echo "not ok $n - $2"
    if [ -n "$tap_failure_detail" ]; then printf '%s\n' "$tap_failure_detail" | sed 's/^/# /'; fi
  fi
}

tap_end() {
  if [ "$n" = 0 ]; then check 1 "the test reached its end without checking anything"; fi
  echo "1..$n"
}
