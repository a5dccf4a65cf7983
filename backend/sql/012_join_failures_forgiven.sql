-- Failed joins forgiven one by one. The fixed window of 008 locked a student out for up to ten
-- minutes after ten failed attempts, while RATE_LIMITED tells them to try again in a few seconds.
-- Now the count of failed attempts drains: one is forgiven every 5 seconds, so a student locked out
-- may try again at most 5 seconds after their last failed attempt, whatever they did before.
--
-- Decisions:
-- * At most 10 failed attempts are held per student; the 11th within the same burst is RATE_LIMITED
--   (raised: it records nothing, so tapping again meanwhile does not prolong the wait).
-- * One held failure is forgiven every 5 seconds: after a burst, a guesser gets one code every 5
--   seconds, 720 an hour. A class code is one of 887,503,681; even with 1,000 classes open at once,
--   one guesser needs on average about 51 days of unbroken guessing to find one.
-- * Failures and their clock live in the rate-limit row of 008 ('join_failed'): `hits` is the number
--   held, `window_started_at` the moment from which the next one is forgiven. The housekeeping of
--   006 drops the row a day after its last use, as before. Attempts still take their place under the
--   row's lock, so simultaneous guesses queue; an accepted join gives its place back.

-- One failed join's place in the count: true when it fits (and is taken), false when the student
-- holds 10 failures that are not forgiven yet.
create function private.take_join_failure(p_uid uuid) returns boolean
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    c_forgive_every constant interval := interval '5 seconds';
    c_most_held constant integer := 10;
    v_row private.rate_limits;
    v_forgiven integer;
  begin
    insert into private.rate_limits (bucket, subject, window_started_at, hits)
    values ('join_failed', p_uid, now(), 0)
    on conflict (bucket, subject) do nothing;
    select * into v_row from private.rate_limits
     where bucket = 'join_failed' and subject = p_uid
       for update;
    -- A transaction that started before the one it queued behind sees that one's clock in its
    -- future: nothing is forgiven then, rather than a negative number.
    v_forgiven := greatest(0, floor(extract(epoch from now() - v_row.window_started_at)
                                    / extract(epoch from c_forgive_every)))::integer;
    if v_forgiven >= v_row.hits then
      v_row.hits := 0;
      v_row.window_started_at := now();
    else
      v_row.hits := v_row.hits - v_forgiven;
      v_row.window_started_at := v_row.window_started_at + v_forgiven * c_forgive_every;
    end if;
    if v_row.hits >= c_most_held then
      return false;
    end if;
    update private.rate_limits set hits = v_row.hits + 1, window_started_at = v_row.window_started_at
     where bucket = 'join_failed' and subject = p_uid;
    return true;
  end
  $$;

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
    if not private.take_join_failure(v_uid) then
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

revoke execute on all functions in schema private from public;
