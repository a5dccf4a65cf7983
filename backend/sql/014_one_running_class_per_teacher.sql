-- One running class per teacher for named starts. The page sends its start as soon as the sign-in
-- has settled, without waiting for its lookup of a class still running (on a slow network that
-- lookup costs a whole round trip before every early start); so the backend answers a named start
-- of a teacher who still has an open class with that class, newest first, as the lookup would have
-- found it. The page then shows that class, as it would after the lookup.
--
-- Decisions:
-- * Only named starts (`p_start_id` given) take up a running class; a call without a name makes a
--   new class as before.
-- * The name then stands for the class taken up, so a repeat of it answers that class too.
-- * Named starts of one teacher take turns (a lock per teacher for the transaction): two starts
--   under different names, from two windows of the same sign-in, cannot both find no class and make
--   two, and a repeat of a name still waits for its first try.
-- * Taking up a class costs no place in the rate limit.
-- * Making a class stays exactly as it was: the procedure of 013 becomes `private.make_class`, which
--   only this procedure calls.

alter function public.create_session(text, uuid) rename to make_class;
alter function public.make_class(text, uuid) set schema private;
revoke execute on function private.make_class(text, uuid) from anon, authenticated, service_role;

create function public.create_session(p_title text default null, p_start_id uuid default null)
  returns public.sessions
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_running public.sessions;
  begin
    if p_start_id is not null then
      perform pg_advisory_xact_lock(hashtextextended('create_session:' || v_uid::text, 0));
      select s.* into v_running
        from private.session_owners o
        join public.sessions s on s.id = o.session_id
       where o.owner_id = v_uid and private.is_open(s)
       order by s.created_at desc
       limit 1;
      if v_running.id is not null then
        insert into private.class_starts (owner_id, start_id, session_id) values (v_uid, p_start_id, v_running.id)
        on conflict (owner_id, start_id) do update set session_id = excluded.session_id;
        return v_running;
      end if;
    end if;
    return private.make_class(p_title, p_start_id);
  end
  $$;

revoke execute on function public.create_session(text, uuid) from public;
grant execute on function public.create_session(text, uuid) to anon, authenticated, service_role;
