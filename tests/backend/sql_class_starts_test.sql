-- Named starts: a start tried again under the same name answers the class it already made, and a
-- named start of a teacher whose class still runs answers that class, checks its title as any start
-- does and leaves nothing behind.
begin;
select plan(19);

select tests.new_user() as teacher_a \gset
select tests.new_user() as teacher_b \gset
select gen_random_uuid() as start_1 \gset
select gen_random_uuid() as start_2 \gset
select gen_random_uuid() as start_3 \gset

select tests.as_user(:'teacher_a');
select id as first_class from create_session(null, :'start_1') \gset
select is((create_session(null, :'start_1')).id, :'first_class'::uuid, 'a repeated name answers the class it made');
select is((select count(*)::int from sessions where status = 'active'), 1, 'a repeated name makes no second class');
select is((create_session(null, :'start_2')).id, :'first_class'::uuid, 'another name while the class still runs answers that class');
select is((select count(*)::int from sessions where status = 'active'), 1, 'and makes no second class');

-- The title is checked before a running class is taken up, trimmed as when a class is made.
select throws_ok(format('select create_session(%L, %L)', repeat('x', 121), gen_random_uuid()), 'P0001', 'TITLE_TOO_LONG',
  'a named start with a title over 120 characters is refused while a class runs');
select is((create_session(' ' || repeat('x', 120) || ' ', gen_random_uuid())).id, :'first_class'::uuid,
  'a title of 120 characters once trimmed takes up the running class');

-- Taking up a class costs no place in the rate limit, so it must not store anything either: new
-- names without end would otherwise grow a table without end.
select tests.as_admin();
select count(*) as starts_before from private.class_starts where owner_id = :'teacher_a' \gset
select tests.as_user(:'teacher_a');
select is((select array_agg(distinct (create_session(null, gen_random_uuid())).id) from generate_series(1, 50)),
  array[:'first_class'::uuid], '50 named starts while the class runs all answer it');
select tests.as_admin();
select is((select count(*) from private.class_starts where owner_id = :'teacher_a'), :'starts_before'::bigint,
  'and store no row');
select tests.as_user(:'teacher_a');
select id as unnamed_class from create_session(p_title => null) \gset
-- One transaction has one clock: date the first class back so that "newest" means something.
select tests.as_admin();
update sessions set created_at = now() - interval '1 minute' where id = :'first_class';
select tests.as_user(:'teacher_a');
select isnt(:'unnamed_class'::uuid, :'first_class'::uuid, 'a start without a name makes a new class, as before');
select is((create_session(null, :'start_3')).id, :'unnamed_class'::uuid, 'of two running classes a named start answers the newest');

select tests.as_user(:'teacher_b');
select id as other_class from create_session(null, :'start_1') \gset
select ok(:'other_class'::uuid not in (:'first_class'::uuid, :'unnamed_class'::uuid),
  'the same name from another teacher never leads to their class');

select tests.as_user(:'teacher_a');
select end_session(:'first_class');
select end_session(:'unnamed_class');
select id as after_end from create_session(null, :'start_1') \gset
select ok(:'after_end'::uuid not in (:'first_class'::uuid, :'unnamed_class'::uuid), 'a name whose class has ended makes a new class');
select is((create_session(null, :'start_1')).id, :'after_end'::uuid, 'and is then answered with that new class');
select is((create_session(null, :'start_2')).id, :'after_end'::uuid, 'a name that took up an ended class answers the class running now');

-- A class past its expiry is not taken up.
select end_session(:'after_end');
select id as expiring from create_session(null, gen_random_uuid()) \gset
select tests.as_admin();
update sessions set expires_at = now() - interval '1 minute' where id = :'expiring';
select tests.as_user(:'teacher_a');
select isnt((create_session(null, gen_random_uuid())).id, :'expiring'::uuid, 'a class past its expiry is not taken up');

-- The rate limit (20 an hour) counts classes made, not repeats or classes taken up: the 5 made so
-- far, 15 more, then repeats and named starts still answer the running class while a start that
-- would make one is refused.
select create_session(null) from generate_series(1, 14);
select id as newest from create_session(null) \gset
select tests.as_admin();
update sessions set created_at = now() - interval '1 minute'
 where id <> :'newest' and id in (select session_id from private.session_owners where owner_id = :'teacher_a');
select tests.as_user(:'teacher_a');
select is((create_session(null, gen_random_uuid())).id, :'newest'::uuid, 'a named start at the rate limit takes up the running class');
select tests.as_admin();
update sessions set status = 'closed', closed_at = now()
 where id in (select session_id from private.session_owners where owner_id = :'teacher_a');
select tests.as_user(:'teacher_a');
select throws_ok(format('select create_session(null, %L)', gen_random_uuid()), 'P0001', 'RATE_LIMITED',
  'a new name at the rate limit with no class running is refused');
select throws_ok('select create_session(null)', 'P0001', 'RATE_LIMITED', 'so is a start without a name');

select ok(not has_function_privilege('authenticated', 'private.make_class(text, uuid)', 'execute')
  and not has_function_privilege('anon', 'private.make_class(text, uuid)', 'execute'),
  'making a class without the take-up is not open to the API roles');

select * from finish();
rollback;
