-- The tables' columns and who may touch which of them.
begin;
select plan(13);

select columns_are('public', 'sessions',
  array['id', 'code', 'title', 'status', 'created_at', 'closed_at', 'expires_at'],
  'sessions has exactly the columns of a SessionRow');
select columns_are('public', 'questions',
  array['id', 'session_id', 'body', 'status', 'votes_count', 'created_at', 'answered_at'],
  'questions has exactly the columns of a QuestionRow');
select tables_are('public', array['sessions', 'questions'], 'public exposes only the two tables');

select ok(not has_schema_privilege('authenticated', 'tv_meta', 'usage'), 'the migration record is out of reach');
select ok(not has_table_privilege('authenticated', 'private.question_authors', 'select'),
  'students cannot read who asked');
select ok(not has_table_privilege('authenticated', 'private.votes', 'select'), 'nobody reads who voted');
select ok(not has_table_privilege('authenticated', 'private.remote_tokens', 'select'), 'remote token hashes are out of reach');

select ok(has_column_privilege('authenticated', 'public.questions', 'status', 'update'),
  'a teacher may update a question''s status');
select is(
  (select array_agg(column_name::text order by column_name::text) from information_schema.column_privileges
    where grantee = 'authenticated' and table_schema = 'public' and privilege_type = 'UPDATE'),
  array['status'], 'status is the only column anyone signed in may update');
select is(
  (select array_agg(distinct privilege_type::text order by privilege_type::text) from information_schema.role_table_grants
    where grantee = 'authenticated' and table_schema = 'public'),
  array['SELECT'], 'no insert or delete on the tables: changes go through procedures');
select ok(not has_table_privilege('anon', 'public.sessions', 'select')
          and not has_table_privilege('anon', 'public.questions', 'select'),
  'without sign-in no table can be read');
select ok(not has_function_privilege('authenticated', 'realtime.send(jsonb, text, text, boolean)', 'execute'),
  'clients cannot broadcast on their own');
select is(
  (select count(*)::int from pg_proc p join pg_namespace n on n.oid = p.pronamespace
    where n.nspname = 'public' and p.prosecdef and not exists (
      select 1 from unnest(p.proconfig) c where c like 'search_path=%')),
  0, 'every privileged procedure pins its search_path');

select * from finish();
rollback;
