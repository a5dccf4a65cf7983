-- Guessing class codes, and the phone remote's check of its link.
--
-- A refusal that raises undoes everything its call wrote, a failed-attempt count included, so a
-- student (or a script) could try codes without end. join_session therefore answers a refused code
-- without raising: it records the failed attempt, sets response.status to 400 for this transaction
-- and returns the same error object (code, message, details, hint) that a raise would have given,
-- so clients still read the catalogue's code as the error's message.
--
-- Failed joins are counted in turn: every attempt first takes a place in the failure count, under
-- the counter row's lock, so that simultaneous attempts of one student queue behind each other
-- instead of all reading the same count and all getting through; an accepted join gives its place
-- back.
--
-- Decisions:
-- * 10 failed join attempts per student in 10 minutes; after that every join is RATE_LIMITED (raised:
--   it records nothing) until the window has passed. A class code is one of 887,503,681, so this
--   leaves a guesser nothing.
-- * The 20 joins in 10 minutes of 004 stay, counted for accepted joins only.
-- * check_remote_token: the phone remote asks whether its link still works (after the phone was
--   locked, say) without moving anything on the teacher's screen; REMOTE_NOT_FOUND or SESSION_CLOSED
--   as send_remote_command would answer, else true.

create function private.refused_answer(p_code text) returns jsonb
  language plpgsql volatile
  set search_path = ''
  as $$
  begin
    perform set_config('response.status', '400', true);
    return jsonb_build_object('code', 'P0001', 'message', p_code, 'details', null, 'hint', null);
  end
  $$;

drop function public.join_session(text);

-- The code as typed or scanned: any case, with or without the hyphen or blanks of the display form.
-- Answers the class row, or (status 400) an error object naming SESSION_NOT_FOUND or SESSION_CLOSED.
create function public.join_session(p_code text) returns jsonb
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

create function public.check_remote_token(p_token text) returns boolean
  language plpgsql stable security definer
  set search_path = ''
  as $$
  declare
    v_token text := lower(coalesce(private.trimmed(p_token), ''));
    v_session public.sessions;
  begin
    if v_token !~ '^[0-9a-f]{32}$' then
      raise exception 'REMOTE_NOT_FOUND';
    end if;
    select s.* into v_session
      from private.remote_tokens t
      join public.sessions s on s.id = t.session_id
     where t.token_hash = sha256(convert_to(v_token, 'UTF8'));
    if not found then
      raise exception 'REMOTE_NOT_FOUND';
    end if;
    if not private.is_open(v_session) then
      raise exception 'SESSION_CLOSED';
    end if;
    return true;
  end
  $$;

revoke execute on all functions in schema private from public;
revoke execute on function public.join_session(text), public.check_remote_token(text) from public;
grant execute on function public.join_session(text), public.check_remote_token(text)
  to anon, authenticated, service_role;
