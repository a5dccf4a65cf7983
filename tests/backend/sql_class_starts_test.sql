-- Named starts: a start tried again under the same name answers the class it already made.
begin;
select plan(10);

select tests.new_user() as teacher_a \gset
select tests.new_user() as teacher_b \gset
select gen_random_uuid() as start_1 \gset
select gen_random_uuid() as start_2 \gset

select tests.as_user(:'teacher_a');
select id as first_class from create_session(null, :'start_1') \gset
select is((create_session(null, :'start_1')).id, :'first_class'::uuid, 'a repeated name answers the class it made');
select is((select count(*)::int from sessions where status = 'active'), 1, 'a repeated name makes no second class');
select isnt((create_session(null, :'start_2')).id, :'first_class'::uuid, 'another name makes another class');
select isnt((create_session(p_title => null)).id, :'first_class'::uuid, 'a start without a name makes a new class, as before');
select is((select count(*)::int from sessions where status = 'active'), 3, 'three starts, three classes');

select tests.as_user(:'teacher_b');
select isnt((create_session(null, :'start_1')).id, :'first_class'::uuid, 'the same name from another teacher never leads to their class');

select tests.as_user(:'teacher_a');
select end_session(:'first_class');
select id as after_end from create_session(null, :'start_1') \gset
select isnt(:'after_end'::uuid, :'first_class'::uuid, 'a name whose class has ended makes a new class');
select is((create_session(null, :'start_1')).id, :'after_end'::uuid, 'and is then answered with that new class');

-- The rate limit (20 an hour) counts classes made, not repeats: the 4 made so far, 16 more, then
-- repeats of a made name still answer while a new one is refused.
select create_session(null) from generate_series(1, 16);
select is((create_session(null, :'start_1')).id, :'after_end'::uuid, 'a repeat is answered at the rate limit');
select throws_ok(format('select create_session(null, %L)', gen_random_uuid()), 'P0001', 'RATE_LIMITED',
  'a new name at the rate limit is refused');

select * from finish();
rollback;
