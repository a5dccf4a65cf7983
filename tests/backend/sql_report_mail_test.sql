-- What the mail service may read for a report, and how often.
begin;
select plan(7);

select tests.new_user() as teacher \gset
select tests.new_user() as student \gset
select tests.new_user() as stranger \gset

select tests.as_user(:'teacher');
select id as class, code from create_session(null) \gset
select tests.as_user(:'student');
select join_session(:'code');
select id as q1 from ask_question(:'class', 'Is the report complete?') \gset
select id as q2 from ask_question(:'class', 'Will hidden ones be counted?') \gset
select tests.as_admin();
update questions set status = 'hidden' where id = :'q2';

select tests.as_user(:'teacher');
select is((report_mail_class(:'class')->'session'->>'id')::uuid, :'class'::uuid, 'the owner gets the class row');
select is((select array_agg(x->>'id' order by x->>'id') from jsonb_array_elements(report_mail_class(:'class')->'questions') x),
  (select array_agg(id::text order by id::text) from (values (:'q1'::uuid), (:'q2'::uuid)) v(id)),
  'and every question, the hidden one included');

select tests.as_user(:'student');
select throws_ok(format('select report_mail_class(%L)', :'class'), 'P0001', 'SESSION_NOT_FOUND',
  'a student of the class gets nothing');
select tests.as_user(:'stranger');
select throws_ok(format('select report_mail_class(%L)', :'class'), 'P0001', 'SESSION_NOT_FOUND',
  'a stranger gets nothing');
select tests.as_anon();
select throws_ok(format('select report_mail_class(%L)', :'class'), '42501', null, 'a caller without sign-in may not even ask');

select tests.as_user(:'teacher');
select lives_ok(format('select report_mail_class(%L) from generate_series(3, 5)', :'class'), 'mails three to five within ten minutes');
select throws_ok(format('select report_mail_class(%L)', :'class'), 'P0001', 'RATE_LIMITED',
  'the sixth is refused');

select * from finish();
rollback;
