-- Starting and ending classes, class codes, expiry, retention and isolation between teachers.
begin;
select plan(32);

select tests.new_user() as teacher_a \gset
select tests.new_user() as teacher_b \gset

select tests.as_user(:'teacher_a');
select id as class_a, code as code_a from create_session(null) \gset
select * into temp created from sessions where id = :'class_a';

select matches((select code from created), '^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}$',
  'a class code is six characters without look-alikes');
select is((select status from created), 'active', 'a new class is active');
select is((select title from created), null, 'a null title stays null');
select is((select closed_at from created), null, 'a new class has no closed_at');
select is((select expires_at - created_at from created), interval '12 hours', 'a class expires after 12 hours');

select is((select id from sessions where status = 'active' and expires_at > now() order by created_at desc limit 1),
  :'class_a'::uuid, 'the resume query finds the running class');

select is((create_session('  Biology 2B  ')).title, 'Biology 2B', 'a title is trimmed');
select is((create_session('   ')).title, null, 'a blank title becomes null');
select throws_ok($$ select create_session(repeat('x', 121)) $$, 'P0001', 'TITLE_TOO_LONG', 'a title of 121 characters is refused');
select lives_ok($$ select create_session(repeat('x', 120)) $$, 'a title of 120 characters is taken');

-- Another teacher sees nothing of the first and cannot act on the class.
select tests.as_user(:'teacher_b');
select is((select count(*)::int from sessions), 0, 'another teacher reads none of the classes');
select throws_ok(format('select end_session(%L)', :'class_a'), 'P0001', 'SESSION_NOT_FOUND',
  'another teacher cannot end the class');
select throws_ok(format('select create_remote_token(%L)', :'class_a'), 'P0001', 'SESSION_NOT_FOUND',
  'another teacher cannot make a remote for it');
select throws_ok(format('select create_poll(%L, %L, %L)', :'class_a', 'Q', '["a","b"]'), 'P0001', 'SESSION_NOT_FOUND',
  'another teacher cannot launch a poll in it');
select throws_ok(format('select get_session_poll(%L)', :'class_a'), 'P0001', 'SESSION_NOT_FOUND',
  'another teacher cannot read its poll');
select throws_ok(format('select get_question_reactions(%L)', :'class_a'), 'P0001', 'SESSION_NOT_FOUND',
  'another teacher cannot read its reactions');

select tests.as_anon();
select throws_ok($$ select create_session(null) $$, 'P0001', 'NOT_AUTHENTICATED', 'no class without sign-in');

-- Ending.
select tests.as_user(:'teacher_a');
select tests.capture_broadcasts();
select is((end_session(:'class_a')).status, 'closed', 'end_session answers the closed class');
select isnt((select closed_at from sessions where id = :'class_a'), null, 'closed_at is set');
select is(tests.broadcast_count('session:' || :'class_a', 'session_closed'), 1::bigint, 'session_closed is broadcast once');
select lives_ok(format('select end_session(%L)', :'class_a'), 'ending an ended class again succeeds');
select is(tests.broadcast_count('session:' || :'class_a', 'session_closed'), 1::bigint, '... without a second broadcast');
select is((select count(*)::int from sessions where status = 'closed'), 1, 'the past classes list the ended class');
select throws_ok(format('select create_poll(%L, %L, %L)', :'class_a', 'Q', '["a","b"]'), 'P0001', 'SESSION_CLOSED',
  'no poll in an ended class');

-- Retention: closed classes stay listed for 30 days.
select tests.as_admin();
update sessions set closed_at = now() - interval '31 days', created_at = now() - interval '31 days 1 hour'
 where id = :'class_a';
select tests.as_user(:'teacher_a');
select is((select count(*)::int from sessions where id = :'class_a'), 0, 'a class closed 31 days ago is no longer listed');
select tests.as_admin();
select cmp_ok(private.purge_old_classes(), '>=', 1, 'housekeeping deletes it');
select is((select count(*)::int from sessions where id = :'class_a'), 0, '... for good');

-- Expiry: an expired active class is not resumed and is closed at its expiry by housekeeping.
select tests.as_user(:'teacher_b');
select id as class_b, code as code_b from create_session(null) \gset
select tests.as_admin();
update sessions set created_at = now() - interval '13 hours', expires_at = now() - interval '1 hour' where id = :'class_b';
select tests.as_user(:'teacher_b');
select is((select count(*)::int from sessions where status = 'active' and expires_at > now()), 0,
  'an expired class is not resumed');
select tests.new_user() as late_student \gset
select tests.as_user(:'late_student');
select is(join_session(:'code_b')->>'message', 'SESSION_CLOSED',
  'an expired class cannot be joined');
select tests.as_user(:'teacher_b');
select id as class_b2 from create_session(null) \gset
select is((select closed_at = expires_at from sessions where id = :'class_b'), true,
  'starting a class closes an expired one as of its expiry');

-- Code generation: when every drawn code is taken, the class is refused.
select tests.as_admin();
create or replace function private.random_class_code() returns text language sql as $$ select 'ABCDEF' $$;
update sessions set code = 'ABCDEF' where id = :'class_b2';
select tests.as_user(:'teacher_b');
select throws_ok($$ select create_session(null) $$, 'P0001', 'CODE_GENERATION_FAILED',
  'a taken code twenty times over gives CODE_GENERATION_FAILED');
select end_session(:'class_b2');
select is((create_session(null)).code, 'ABCDEF', 'the code of an ended class may be given again');

select * from finish();
rollback;
