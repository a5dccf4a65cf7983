-- Joining by code, asking, voting, and the teacher's status change with answered_at.
begin;
select plan(63);

select tests.new_user() as teacher \gset
select tests.new_user() as teacher_b \gset
select tests.new_user() as alice \gset
select tests.new_user() as bob \gset
select tests.new_user() as stranger \gset

select tests.as_user(:'teacher');
select id as class, code from create_session(null) \gset
select tests.capture_broadcasts();

-- Joining: the code in any case, with or without the hyphen of the display form.
select tests.as_user(:'alice');
select is((join_session(:'code')->>'id')::uuid, :'class'::uuid, 'a student joins with the code');
select tests.as_user(:'bob');
select is((join_session(lower(substr(:'code', 1, 3) || '-' || substr(:'code', 4)))->>'id')::uuid, :'class'::uuid,
  'the lower-case code with a hyphen joins the same class');
select is((join_session(' ' || upper(:'code') || ' ')->>'id')::uuid, :'class'::uuid, 'blanks around the code are ignored');
select is(join_session('ZZZZZZ')->>'message', 'SESSION_NOT_FOUND', 'an unknown code finds no class');
select is(join_session('ABC')->>'message', 'SESSION_NOT_FOUND', 'a short code finds no class');
select is(join_session(null)->>'message', 'SESSION_NOT_FOUND', 'no code finds no class');

-- Asking.
select tests.as_user(:'alice');
select id as q1 from ask_question(:'class', '  Why is the sky blue?  ') \gset
select is((select body from questions where id = :'q1'), 'Why is the sky blue?', 'a question is trimmed');
select is((select status || '/' || votes_count || '/' || coalesce(answered_at::text, 'null') from questions where id = :'q1'),
  'active/0/null', 'a new question is active with no votes');
select is(tests.last_broadcast('session:' || :'class', 'question_upserted'),
  (select to_jsonb(q) from questions q where id = :'q1'),
  'question_upserted carries exactly the question row');
select throws_ok(format('select ask_question(%L, %L)', :'class', 'why is the sky blue'), 'P0001', 'DUPLICATE_QUESTION',
  'the same question in other case and without its mark is a duplicate');
select throws_ok(format('select ask_question(%L, %L)', :'class', ' ab '), 'P0001', 'QUESTION_TOO_SHORT',
  'two characters are too short');
select throws_ok(format('select ask_question(%L, %L)', :'class', repeat('é', 501)), 'P0001', 'QUESTION_TOO_LONG',
  '501 characters are too long');
select lives_ok(format('select ask_question(%L, %L)', :'class', repeat('é', 500)), '500 characters are taken');
select lives_ok(format('select ask_question(%L, %L)', :'class', repeat(chr(1), 250) || repeat(chr(128512), 250)),
  'a longest question of characters that escape or encode to the most bytes is taken');
select cmp_ok((select max(octet_length(jsonb_build_object('topic', topic, 'event', event, 'payload', payload, 'private', private)::text))
                 from tests.broadcasts), '<', 7900, 'its broadcast stays under 7,900 bytes');
select throws_ok(format('select ask_question(%L, null)', :'class'), 'P0001', 'QUESTION_TOO_SHORT', 'no text is too short');

select tests.as_user(:'stranger');
select throws_ok(format('select ask_question(%L, %L)', :'class', 'May I?'), 'P0001', 'NOT_A_PARTICIPANT',
  'a student who did not join cannot ask');
select throws_ok(format('select ask_question(%L, %L)', gen_random_uuid(), 'May I?'), 'P0001', 'SESSION_NOT_FOUND',
  'asking in a class that does not exist');
select is((select count(*)::int from questions), 0, 'a stranger reads none of the questions');

-- Rate and size limits.
select tests.as_user(:'bob');
select lives_ok(format('select ask_question(%L, %L)', :'class', 'Bob question ' || n), 'question ' || n || ' of a minute')
  from generate_series(1, 6) n;
select throws_ok(format('select ask_question(%L, %L)', :'class', 'Bob question 7'), 'P0001', 'RATE_LIMITED',
  'a seventh question within a minute is refused');
select tests.as_admin();
update private.rate_limits set window_started_at = now() - interval '61 seconds' where bucket = 'ask_question';
update private.session_stats set question_count = 1000 where session_id = :'class';
select tests.as_user(:'bob');
select throws_ok(format('select ask_question(%L, %L)', :'class', 'One too many'), 'P0001', 'SESSION_FULL',
  'the 1,001st question of a class is refused');
select tests.as_admin();
update private.session_stats set question_count = 10 where session_id = :'class';
update private.rate_limits set hits = 300 where bucket = 'class_questions';
select tests.as_user(:'bob');
select throws_ok(format('select ask_question(%L, %L)', :'class', 'In a rush'), 'P0001', 'SESSION_BUSY',
  'a class flooded with questions answers SESSION_BUSY');
select tests.as_admin();
delete from private.rate_limits where bucket = 'class_questions';

-- What students may see: no author anywhere, no hidden question.
select tests.as_user(:'bob');
select throws_ok($$ select * from private.question_authors $$, '42501', null, 'a student cannot read who asked');
select throws_ok($$ select * from private.votes $$, '42501', null, 'a student cannot read who voted');
select is((select count(*)::int from questions where id = :'q1'), 1, 'a participant reads the class''s questions');
select is((select array_agg(id) from sessions), array[:'class'::uuid], 'a participant reads the row of the class joined, and no other');

-- Voting.
select is((vote_question(:'q1')).votes_count, 1, 'a vote counts');
select throws_ok(format('select vote_question(%L)', :'q1'), 'P0001', 'ALREADY_VOTED', 'a second vote is refused');
select is((select votes_count from questions where id = :'q1'), 1, '... and not counted');
select is((tests.last_broadcast('session:' || :'class', 'question_upserted') ->> 'votes_count')::int, 1,
  'the vote is broadcast with the new count');
select tests.as_user(:'stranger');
select throws_ok(format('select vote_question(%L)', :'q1'), 'P0001', 'NOT_A_PARTICIPANT', 'a stranger cannot vote');

-- A student cannot change a status.
select tests.as_user(:'bob');
update questions set status = 'answered' where id = :'q1';
select tests.as_admin();
select is((select status from questions where id = :'q1'), 'active', 'a student''s status update changes nothing');
select tests.as_user(:'bob');
select throws_ok(format('update questions set body = %L where id = %L', 'edited', :'q1'), '42501', null,
  'nobody may change a question''s text');

-- The teacher's status change, and answered_at kept by the database.
select tests.as_user(:'teacher_b');
select is((select count(*)::int from questions), 0, 'another teacher reads none of the class''s questions');
select is(realtime.can_subscribe('session:' || :'class'), false, '... nor receives its broadcasts');
update questions set status = 'answered' where id = :'q1';
select tests.as_admin();
select is((select status from questions where id = :'q1'), 'active', 'another teacher''s update changes nothing');

select tests.as_user(:'teacher');
update questions set status = 'answered' where id = :'q1';
select is((select status from questions where id = :'q1'), 'answered', 'the teacher marks a question answered');
select isnt((select answered_at from questions where id = :'q1'), null, 'answered_at is set by the database');
select is(tests.last_broadcast('session:' || :'class', 'question_upserted') ->> 'status', 'answered',
  'the change is broadcast');
select throws_ok(format('update questions set answered_at = now() where id = %L', :'q1'), '42501', null,
  'answered_at cannot be written directly');
select answered_at as first_answered_at from questions where id = :'q1' \gset
select pg_sleep(0.01);
update questions set status = 'answered' where id = :'q1';
select is((select answered_at from questions where id = :'q1'), :'first_answered_at'::timestamptz,
  'marking an answered question answered again keeps its answered_at');
update questions set status = 'active' where id = :'q1';
select is((select answered_at from questions where id = :'q1'), null, 'reopening clears answered_at');
select throws_ok(format('update questions set status = %L where id = %L', 'hidden', :'q1'), 'P0001', 'FORBIDDEN',
  'a teacher cannot set hidden');
select throws_ok(format('update questions set status = %L where id = %L', 'nonsense', :'q1'), 'P0001', 'FORBIDDEN',
  'a teacher cannot set an unknown status');
select throws_ok(format('update questions set votes_count = 99 where id = %L', :'q1'), '42501', null,
  'a teacher cannot change vote counts');

-- Answered questions take no votes; hidden ones do not exist for students.
update questions set status = 'answered' where id = :'q1';
select tests.as_user(:'alice');
select throws_ok(format('select vote_question(%L)', :'q1'), 'P0001', 'QUESTION_NOT_VOTABLE', 'an answered question takes no vote');
select tests.as_admin();
update questions set status = 'hidden' where id = :'q1';
select tests.as_user(:'alice');
select is((select count(*)::int from questions where id = :'q1'), 0, 'a student does not see a hidden question');
select throws_ok(format('select vote_question(%L)', :'q1'), 'P0001', 'QUESTION_NOT_FOUND', 'a hidden question cannot be voted on');
select tests.as_user(:'teacher');
select is((select status from questions where id = :'q1'), 'hidden', 'the teacher still sees it');

-- Joined students receive the class channel too, so nothing sent there for a hidden row has a body:
-- hiding, a change while hidden, a row added hidden. Shown again, the row is sent whole.
select tests.as_admin();
update questions set votes_count = votes_count + 1 where id = :'q1';
insert into questions (session_id, body, status) values (:'class', 'Added hidden by the operator', 'hidden');
select is((select count(*)::int from tests.broadcasts
            where event = 'question_upserted' and payload->>'status' = 'hidden'), 3,
  'each change of a hidden row is broadcast on the class topic');
select is((select count(*)::int from tests.broadcasts
            where event = 'question_upserted' and payload->>'status' = 'hidden' and payload ? 'body'), 0,
  'none of them carries the body');
select is((select array_agg(k order by k) from jsonb_object_keys(
             tests.last_broadcast('session:' || :'class', 'question_upserted')) k),
  array['answered_at', 'created_at', 'id', 'session_id', 'status', 'votes_count'],
  'a hidden row is sent with every other field');
update questions set status = 'active' where id = :'q1';
select is(tests.last_broadcast('session:' || :'class', 'question_upserted')->>'body', 'Why is the sky blue?',
  'shown again, the question is sent with its body');

-- A question removed by an administrator disappears from every list; a class deleted whole says nothing.
select tests.as_admin();
delete from questions where id = :'q1';
select is(tests.last_broadcast('session:' || :'class', 'question_deleted'), jsonb_build_object('id', :'q1'::uuid),
  'question_deleted carries the id');
select tests.as_user(:'teacher');

-- Ending the class stops the questions.
select end_session(:'class');
select tests.as_user(:'alice');
select throws_ok(format('select ask_question(%L, %L)', :'class', 'Too late?'), 'P0001', 'SESSION_CLOSED',
  'no question after the class ended');
select is(join_session(:'code')->>'message', 'SESSION_NOT_FOUND', 'the code of an ended class joins nothing');
select tests.as_admin();
delete from tests.broadcasts;
delete from sessions where id = :'class';
select is((select count(*)::int from tests.broadcasts), 0, 'deleting a class broadcasts nothing for its questions');

select * from finish();
rollback;
