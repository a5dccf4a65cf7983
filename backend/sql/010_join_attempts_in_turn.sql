-- Failed joins counted in turn. join_session of 008 read the failure count before looking the code
-- up and counted a failure only afterwards, so many joins sent at once by one guesser all read the
-- same count and all got through. Now every attempt first takes a place in the failure count,
-- under the counter row's lock, so that simultaneous attempts of one student queue behind each
-- other; an accepted join gives its place back. The limits of 008 stay: 10 failed attempts per
-- student in 10 minutes, then RATE_LIMITED until the window has passed.

create or replace function public.join_session(p_code text) returns jsonb
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_code text := upper(regexp_replace(coalesce(p_code, ''), '[\s-]', '', 'g'));
    v_session public.sessions;
    v_refusal text;
  begin
    -- Raising undoes the place just taken, so a refused attempt over the limit counts nothing.
    if not private.take_rate_limit('join_failed', v_uid, 10, interval '10 minutes') then
      raise exception 'RATE_LIMITED';
    end if;
    if v_code ~ '^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}$' then
      select * into v_session from public.sessions
       where code = v_code and status = 'active'
         for share;
    end if;
    if v_session.id is null then
      v_refusal := 'SESSION_NOT_FOUND';
    elsif not private.is_open(v_session) then
      v_refusal := 'SESSION_CLOSED';
    end if;
    if v_refusal is not null then
      -- The place taken above stays: this answer commits, and with it the failed attempt.
      return private.refused_answer(v_refusal);
    end if;
    update private.rate_limits set hits = hits - 1
     where bucket = 'join_failed' and subject = v_uid and hits > 0;
    if not private.take_rate_limit('join_session', v_uid, 20, interval '10 minutes') then
      raise exception 'RATE_LIMITED';
    end if;
    insert into private.participants (session_id, user_id) values (v_session.id, v_uid)
    on conflict do nothing;
    return to_jsonb(v_session);
  end
  $$;

drop function private.join_failures_exhausted(uuid);

revoke execute on all functions in schema private from public;
revoke execute on function public.join_session(text) from public;
grant execute on function public.join_session(text) to anon, authenticated, service_role;
