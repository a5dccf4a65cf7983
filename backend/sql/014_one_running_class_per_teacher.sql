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
--   two.
-- * Taking up a class costs no place in the rate limit.

create or replace function public.create_session(p_title text default null, p_start_id uuid default null)
  returns public.sessions
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_title text := nullif(private.trimmed(p_title), '');
    v_session public.sessions;
    v_made uuid;
    v_attempt integer;
  begin
    if char_length(v_title) > 120 then
      raise exception 'TITLE_TOO_LONG';
    end if;
    if p_start_id is not null then
      perform pg_advisory_xact_lock(hashtextextended('create_session:' || v_uid::text, 0));
      insert into private.class_starts (owner_id, start_id) values (v_uid, p_start_id)
      on conflict do nothing;
      -- Locked, so that two repeats of one name take turns.
      select session_id into v_made from private.class_starts
       where owner_id = v_uid and start_id = p_start_id
         for update;
      if v_made is not null then
        select * into v_session from public.sessions where id = v_made;
        if private.is_open(v_session) then
          return v_session;
        end if;
      end if;
      select s.* into v_session
        from private.session_owners o
        join public.sessions s on s.id = o.session_id
       where o.owner_id = v_uid and private.is_open(s)
       order by s.created_at desc
       limit 1;
      if v_session.id is not null then
        update private.class_starts set session_id = v_session.id
         where owner_id = v_uid and start_id = p_start_id;
        return v_session;
      end if;
      v_session := null;
    end if;
    if not private.take_rate_limit('create_session', v_uid, 20, interval '1 hour') then
      raise exception 'RATE_LIMITED';
    end if;
    -- Expired classes give up their codes and move to the teachers' past classes.
    perform private.close_expired_sessions();
    for v_attempt in 1 .. 20 loop
      begin
        insert into public.sessions (code, title, expires_at)
        values (private.random_class_code(), v_title, now() + interval '12 hours')
        returning * into v_session;
        exit;
      exception when unique_violation then
        v_session := null;
      end;
    end loop;
    if v_session.id is null then
      raise exception 'CODE_GENERATION_FAILED';
    end if;
    insert into private.session_owners (session_id, owner_id) values (v_session.id, v_uid);
    insert into private.session_stats (session_id) values (v_session.id);
    if p_start_id is not null then
      update private.class_starts set session_id = v_session.id
       where owner_id = v_uid and start_id = p_start_id;
    end if;
    return v_session;
  end
  $$;
