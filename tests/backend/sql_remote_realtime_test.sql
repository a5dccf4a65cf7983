-- The phone-remote token and commands, and who may receive which broadcast topic.
begin;
select plan(32);

select tests.new_user() as teacher \gset
select tests.new_user() as teacher_b \gset
select tests.new_user() as alice \gset
select tests.new_user() as stranger \gset

select tests.as_user(:'teacher');
select id as class, code from create_session(null) \gset
select tests.capture_broadcasts();

select create_remote_token(:'class') as token \gset
select matches(:'token'::text, '^[0-9a-f]{32}$', 'a remote token is 32 lower-case hexadecimal digits');
select tests.as_admin();
select is((select token_hash from private.remote_tokens where session_id = :'class'), sha256(convert_to(:'token', 'UTF8')),
  'only the token''s SHA-256 hash is stored');
select is((select count(*)::int from private.remote_tokens t where position(convert_to(:'token', 'UTF8') in t.token_hash) > 0
           or encode(t.token_hash, 'hex') = :'token'), 0, 'the token itself is stored nowhere');

-- Commands with the token, signed in or not.
select tests.as_anon();
select is(send_remote_command(:'token', 'down'), '{"command": "down"}'::jsonb, 'a command with the token is accepted');
select is(tests.last_broadcast('remote:' || :'class', 'remote_command'), '{"command": "down"}'::jsonb,
  'remote_command goes to the class''s remote topic with the command');
select lives_ok(format('select send_remote_command(%L, %L)', upper(:'token'), 'up'), 'the upper-cased token of a scanned link works');
select throws_ok(format('select send_remote_command(%L, %L)', :'token', c), 'P0001', 'INVALID_OPTION', 'the command ' || quote_nullable(c) || ' is refused')
  from unnest(array['UP', 'jump', '', null]) c;
select throws_ok(format('select send_remote_command(%L, %L)', t, 'up'), 'P0001', 'REMOTE_NOT_FOUND', 'the token ' || quote_nullable(t) || ' finds no remote')
  from unnest(array[repeat('0', 32), left(:'token', 31), :'token' || '0', 'x', null]) t;

-- A new token replaces the old one.
select tests.as_user(:'teacher');
select create_remote_token(:'class') as token2 \gset
select isnt(:'token2'::text, :'token'::text, 'a new token differs');
select tests.as_anon();
select throws_ok(format('select send_remote_command(%L, %L)', :'token', 'up'), 'P0001', 'REMOTE_NOT_FOUND', 'the old token stops working');
select lives_ok(format('select send_remote_command(%L, %L)', :'token2', 'open'), 'the new token works');

-- Others cannot make a remote; the rate limit holds per class.
select tests.as_user(:'teacher_b');
select throws_ok(format('select create_remote_token(%L)', :'class'), 'P0001', 'SESSION_NOT_FOUND', 'another teacher cannot make one');
select tests.as_anon();
select throws_ok(format('select create_remote_token(%L)', :'class'), 'P0001', 'NOT_AUTHENTICATED', 'nor can anyone without sign-in');
select tests.as_admin();
update private.rate_limits set hits = 20 where bucket = 'remote_command';
select tests.as_anon();
select throws_ok(format('select send_remote_command(%L, %L)', :'token2', 'up'), 'P0001', 'RATE_LIMITED', 'a flood of commands is refused');

-- Who may receive which topic.
select tests.as_user(:'alice');
select join_session(:'code');
create temp table cases (who uuid, topic text, expected boolean, what text);
insert into cases values
  (:'teacher', 'session:' || :'class', true, 'the teacher receives the class topic'),
  (:'teacher', 'remote:' || :'class', true, 'the teacher receives the remote topic'),
  (:'alice', 'session:' || :'class', true, 'a participant receives the class topic'),
  (:'alice', 'remote:' || :'class', false, 'a participant does not receive the remote topic'),
  (:'stranger', 'session:' || :'class', false, 'a stranger does not receive the class topic'),
  (:'teacher_b', 'session:' || :'class', false, 'another teacher does not receive it'),
  (:'teacher', 'session:' || upper(:'class'), false, 'a topic of another spelling is refused'),
  (:'teacher', 'session:not-a-uuid', false, 'a malformed topic is refused'),
  (:'teacher', 'chat:' || :'class', false, 'an unknown kind of topic is refused');
grant select on cases to public;
select is(tests.can_subscribe_as(who, topic), expected, what) from cases;
select tests.as_anon();
select is(realtime.can_subscribe('session:' || :'class'), false, 'without sign-in no topic is received');

-- Ending the class removes the remote.
select tests.as_user(:'teacher');
select end_session(:'class');
select tests.as_anon();
select throws_ok(format('select send_remote_command(%L, %L)', :'token2', 'up'), 'P0001', 'REMOTE_NOT_FOUND', 'the remote stops with the class');

select * from finish();
rollback;
