-- Quick polls and reactions.
begin;
select plan(47);

select tests.new_user() as teacher \gset
select tests.new_user() as alice \gset
select tests.new_user() as bob \gset
select tests.new_user() as stranger \gset

select tests.as_user(:'teacher');
select id as class, code from create_session(null) \gset
select tests.capture_broadcasts();
select is(get_session_poll(:'class'), '{"poll": null}'::jsonb, 'a class without polls answers poll null');

-- Validation, as a table of cases: options, question, expected code.
select throws_ok(format('select create_poll(%L, %L, %L)', :'class', c.question, c.options), 'P0001', c.code, c.what)
  from (values
    ('["Yes"]', 'Clear?', 'POLL_OPTIONS_COUNT', 'one answer is too few'),
    ('["a","b","c","d","e"]', 'Clear?', 'POLL_OPTIONS_COUNT', 'five answers are too many'),
    ('[]', 'Clear?', 'POLL_OPTIONS_COUNT', 'no answers'),
    ('{"a":1}', 'Clear?', 'POLL_OPTIONS_COUNT', 'answers that are not a list'),
    ('["Yes", 2]', 'Clear?', 'POLL_OPTIONS_COUNT', 'an answer that is not text'),
    ('["Yes", "   "]', 'Clear?', 'POLL_OPTIONS_COUNT', 'a blank answer'),
    ('["Yes", "No"]', '   ', 'POLL_QUESTION_EMPTY', 'a blank question'),
    ('["Yes", "No"]', repeat('q', 201), 'POLL_QUESTION_TOO_LONG', 'a question of 201 characters'),
    ('["Yes", "' || repeat('n', 81) || '"]', 'Clear?', 'POLL_OPTION_TOO_LONG', 'an answer of 81 characters'),
    ('["Yes", " yes "]', 'Clear?', 'POLL_OPTIONS_DUPLICATE', 'two answers equal but for case and blanks')
  ) as c(options, question, code, what);
select throws_ok(format('select create_poll(%L, %L, null)', :'class', 'Clear?'), 'P0001', 'POLL_OPTIONS_COUNT',
  'answers left out');
select is((select count(*)::int from tests.broadcasts where event = 'poll_upserted'), 0, 'a refused poll broadcasts nothing');

select ok(create_poll(:'class', repeat('q', 200), jsonb_build_array('a', repeat('n', 80), 'c', 'd')) is not null,
  'a question of 200 and four answers of up to 80 characters are taken');
select ok(create_poll(:'class', repeat(chr(1), 200), jsonb_build_array(repeat(chr(2), 80), repeat(chr(3), 80), repeat(chr(4), 80), repeat(chr(5), 80))) is not null,
  'a longest poll of characters that escape to the most bytes is taken');
select cmp_ok((select max(octet_length(jsonb_build_object('topic', topic, 'event', event, 'payload', payload, 'private', private)::text))
                 from tests.broadcasts), '<', 7900, 'its broadcast stays under 7,900 bytes');
select create_poll(:'class', ' Is this clear? ', '[" Yes ", "No"]') ->> 'id' as poll \gset
select is(get_session_poll(:'class') -> 'poll',
  jsonb_build_object('id', :'poll'::uuid, 'status', 'open', 'question', 'Is this clear?',
                     'options', jsonb_build_array('Yes', 'No'), 'counts', jsonb_build_array(0, 0), 'total', 0),
  'get_session_poll answers the latest poll as a PollRow, trimmed');
select is((select count(*)::int from tests.broadcasts where event = 'poll_upserted' and payload ->> 'status' = 'closed'), 2,
  'each launch closes the poll before, and says so');
select is(tests.last_broadcast('session:' || :'class', 'poll_upserted') ->> 'id', :'poll', 'the new poll is broadcast');

-- Answering.
select tests.as_user(:'alice');
select join_session(:'code');
select is(get_session_poll(:'class') -> 'poll' ->> 'id', :'poll', 'a participant reads the poll');
select is(answer_poll(:'poll', 0) -> 'counts', '[1, 0]'::jsonb, 'an answer is counted under its option');
select throws_ok(format('select answer_poll(%L, 1)', :'poll'), 'P0001', 'ALREADY_VOTED', 'a second answer is refused');
select tests.as_user(:'bob');
select join_session(:'code');
select throws_ok(format('select answer_poll(%L, 2)', :'poll'), 'P0001', 'INVALID_OPTION', 'an option past the last');
select throws_ok(format('select answer_poll(%L, -1)', :'poll'), 'P0001', 'INVALID_OPTION', 'a negative option');
select throws_ok(format('select answer_poll(%L, null)', :'poll'), 'P0001', 'INVALID_OPTION', 'no option');
select throws_ok(format('select answer_poll(%L, 0)', gen_random_uuid()), 'P0001', 'POLL_NOT_FOUND', 'an unknown poll');
select is(answer_poll(:'poll', 1) - 'id', '{"status": "open", "question": "Is this clear?", "options": ["Yes", "No"], "counts": [1, 1], "total": 2}'::jsonb,
  'the answer''s PollRow holds every count and the total');
select is(tests.last_broadcast('session:' || :'class', 'poll_upserted') -> 'counts', '[1, 1]'::jsonb,
  'every answer broadcasts the new counts');
select tests.as_user(:'stranger');
select throws_ok(format('select answer_poll(%L, 0)', :'poll'), 'P0001', 'NOT_A_PARTICIPANT', 'a stranger cannot answer');
select throws_ok(format('select get_session_poll(%L)', :'class'), 'P0001', 'SESSION_NOT_FOUND', 'a stranger cannot read the poll');
select tests.as_user(:'alice');
select throws_ok(format('select close_poll(%L)', :'poll'), 'P0001', 'POLL_NOT_FOUND', 'a student cannot close a poll');
select throws_ok(format('select create_poll(%L, %L, %L)', :'class', 'Mine?', '["a","b"]'), 'P0001', 'SESSION_NOT_FOUND',
  'a student cannot launch a poll');

-- Closing.
select tests.as_user(:'teacher');
select is(close_poll(:'poll') ->> 'status', 'closed', 'close_poll answers the closed poll');
select is(close_poll(:'poll') -> 'total', '2'::jsonb, 'closing again answers it unchanged');
select is(tests.last_broadcast('session:' || :'class', 'poll_upserted') ->> 'status', 'closed', 'the close is broadcast');
select tests.as_user(:'teacher');
select create_poll(:'class', 'Last one', '["x","y"]') ->> 'id' as last_poll \gset
select tests.as_user(:'bob');
select throws_ok(format('select answer_poll(%L, 0)', :'poll'), 'P0001', 'POLL_CLOSED', 'a closed poll takes no answer');

-- Reactions.
select tests.as_user(:'alice');
select id as q from ask_question(:'class', 'What about reactions?') \gset
select is(react_to_question(:'q', 'like') - 'question_id', '{"reactions": {"like": 1}, "reacted": true}'::jsonb,
  'a reaction is counted');
select tests.as_user(:'bob');
select react_to_question(:'q', 'like');
select is(react_to_question(:'q', 'think') -> 'reactions', '{"like": 2, "think": 1}'::jsonb, 'each key has its count');
select is(tests.last_broadcast('session:' || :'class', 'question_reactions'),
  jsonb_build_object('question_id', :'q'::uuid, 'reactions', '{"like": 2, "think": 1}'::jsonb),
  'question_reactions carries the question id and its counts');
select is(react_to_question(:'q', 'think') -> 'reactions', '{"like": 2}'::jsonb, 'reacting again takes the reaction back');
select throws_ok(format('select react_to_question(%L, %L)', :'q', 'angry'), 'P0001', 'INVALID_REACTION', 'an unknown reaction');
select throws_ok(format('select react_to_question(%L, %L)', :'q', 'Like'), 'P0001', 'INVALID_REACTION', 'keys are case-sensitive');
select tests.as_user(:'stranger');
select throws_ok(format('select react_to_question(%L, %L)', :'q', 'like'), 'P0001', 'NOT_A_PARTICIPANT', 'a stranger cannot react');
select tests.as_user(:'teacher');
select is(get_question_reactions(:'class'), jsonb_build_object('reactions', jsonb_build_object(:'q', '{"like": 2}'::jsonb)),
  'get_question_reactions maps question ids to counts');
select tests.as_user(:'alice');
select is(get_question_reactions(:'class') -> 'reactions' -> :'q', '{"like": 2}'::jsonb, 'a participant reads them too');

-- Ending a class closes its open poll.
select tests.as_user(:'teacher');
select end_session(:'class');
select is(get_session_poll(:'class') -> 'poll' ->> 'status', 'closed', 'ending the class closes the open poll');
select is(get_session_poll(:'class') -> 'poll' ->> 'id', :'last_poll', 'the latest poll is the one answered');

select * from finish();
rollback;
