-- Failed joins are counted even though they are refused, and the phone remote's link check.
begin;
select plan(18);

select tests.new_user() as teacher \gset
select tests.new_user() as guesser \gset
select tests.new_user() as student \gset

select tests.as_user(:'teacher');
select id as class, code from create_session(null) \gset
select create_remote_token(:'class') as token \gset

-- A refusal answers without raising, with the status and error object of a raise.
select tests.as_user(:'guesser');
select is(join_session('ZZZZZZ'),
  '{"code": "P0001", "message": "SESSION_NOT_FOUND", "details": null, "hint": null}'::jsonb,
  'an unknown code answers the error object of SESSION_NOT_FOUND');
select is(current_setting('response.status', true), '400', 'and asks for status 400');
select tests.as_admin();
select is((select hits from private.rate_limits where bucket = 'join_failed' and subject = :'guesser'), 1,
  'the failed attempt is counted');
select tests.as_user(:'guesser');
select is(join_session('not a code')->>'message', 'SESSION_NOT_FOUND', 'a malformed code is a failed attempt too');
select is(join_session('ZZZZZY')->>'message', 'SESSION_NOT_FOUND', 'attempt 3') ;
select lives_ok($$ select join_session('ZZZZZ' || n) from generate_series(2, 8) n $$, 'attempts 4 to 10');
select tests.as_admin();
select is((select hits from private.rate_limits where bucket = 'join_failed' and subject = :'guesser'), 10,
  'ten failed attempts are counted');
select tests.as_user(:'guesser');
select throws_ok(format('select join_session(%L)', :'code'), 'P0001', 'RATE_LIMITED',
  'after ten failures even the right code is refused for a while');

-- One failure is forgiven every 5 seconds: the wait ends 5 seconds after the last failed attempt.
select tests.as_admin();
create function pg_temp.seconds_pass(p_uid uuid, p_seconds integer) returns void
  language sql as $$
    update private.rate_limits set window_started_at = window_started_at - make_interval(secs => p_seconds)
     where bucket = 'join_failed' and subject = p_uid
  $$;
select pg_temp.seconds_pass(:'guesser', 4);
select tests.as_user(:'guesser');
select throws_ok(format('select join_session(%L)', :'code'), 'P0001', 'RATE_LIMITED', '4 seconds later it still is');
select tests.as_admin();
select pg_temp.seconds_pass(:'guesser', 1);
select tests.as_user(:'guesser');
select is(join_session('ZZZZZ9')->>'message', 'SESSION_NOT_FOUND', '5 seconds later one more code is looked up');
select throws_ok(format('select join_session(%L)', :'code'), 'P0001', 'RATE_LIMITED',
  'and right after that failure the guesser is stopped again');
select tests.as_admin();
select pg_temp.seconds_pass(:'guesser', 5);
select tests.as_user(:'guesser');
select is((join_session(:'code')->>'id')::uuid, :'class'::uuid, '5 seconds after the last failure the right code joins');
select tests.as_admin();
select is((select hits from private.rate_limits where bucket = 'join_failed' and subject = :'guesser'), 9,
  'and gives back the place it took');

-- Someone else's failures never lock a student out.
select tests.as_user(:'student');
select is((join_session(:'code')->>'id')::uuid, :'class'::uuid, 'another student joins at once');

-- The phone remote's check moves nothing on the teacher's screen.
select tests.capture_broadcasts();
select tests.as_anon();
select is(check_remote_token(upper(:'token')), true, 'the link of the class, in upper case too, works');
select throws_ok($$ select check_remote_token(repeat('0', 32)) $$, 'P0001', 'REMOTE_NOT_FOUND', 'an unknown token does not');
select is((select count(*)::int from tests.broadcasts), 0, 'checking sends no command');
select tests.as_user(:'teacher');
select end_session(:'class');
select tests.as_anon();
select throws_ok(format('select check_remote_token(%L)', :'token'), 'P0001', 'REMOTE_NOT_FOUND',
  'after the class ended its remote link no longer works');

select * from finish();
rollback;
