-- One class per start. A start the page gave up on may still reach the database later (its request
-- already on its way, or queued behind a lock), and the teacher then clicks "Start class" again; a
-- lookup for the first start's class can run before that class is committed and find nothing. So
-- the page names each start and sends the same name with every try until one is answered, and
-- create_session answers a name it has already made a class for with that class.
--
-- Decisions:
-- * `p_start_id` is optional: a call without it makes a new class as before.
-- * The name is the page's own uuid, kept per teacher (`owner_id`, `start_id`), so another user's
--   name can never lead to their class.
-- * The name's row is written before the class, in the same transaction: a repeat that arrives while
--   the first try is still uncommitted waits for it on the row, then answers its class; when the
--   first try failed, its row went with it and the repeat makes the class.
-- * A repeat costs no place in the rate limit. When the class that name made is no longer open
--   (ended elsewhere, expired), the repeat makes a new class under the same name.
-- * The rows go with their class (and with their teacher) when those are deleted.

create table private.class_starts (
  owner_id uuid not null references auth.users (id) on delete cascade,
  start_id uuid not null,
  session_id uuid references public.sessions (id) on delete cascade,
  primary key (owner_id, start_id)
);
create index class_starts_session_idx on private.class_starts (session_id);

drop function public.create_session(text);

create function public.create_session(p_title text default null, p_start_id uuid default null)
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

revoke all on private.class_starts from public;
revoke execute on function public.create_session(text, uuid) from public;
grant execute on function public.create_session(text, uuid) to anon, authenticated, service_role;
