-- What a teacher does with a class: start and end it, run quick polls, read the current poll and the
-- reactions, and create the phone-remote token.
--
-- Every refusal raises an exception whose message is one error code of the client's catalogue.
-- Another teacher's class answers SESSION_NOT_FOUND, exactly like a class that does not exist.
--
-- Rate limits (per teacher): 20 new classes an hour, 30 new polls in 10 minutes, 30 remote tokens an
-- hour; over the limit: RATE_LIMITED.
-- Polls: a question of 1 to 200 characters and 2 to 4 answers of 1 to 80 characters each, all
-- trimmed, no two answers equal ignoring case. A new poll closes the class's open one.
-- Phone-remote token: 16 random bytes as 32 lower-case hexadecimal digits; only its SHA-256 hash is
-- stored; a new token replaces the class's old one, and ending the class removes it.

-- Cryptographically random bytes without an extension: gen_random_uuid() draws from the server's
-- strong random source; 14 of each UUID's 16 bytes are random (two carry the version and variant).
create function private.random_bytes(p_count integer) returns bytea
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    v_bytes bytea := ''::bytea;
    v_uuid bytea;
  begin
    while length(v_bytes) < p_count loop
      v_uuid := uuid_send(gen_random_uuid());
      v_bytes := v_bytes || substring(v_uuid from 1 for 6) || substring(v_uuid from 8 for 1)
                         || substring(v_uuid from 10 for 7);
    end loop;
    return substring(v_bytes from 1 for p_count);
  end
  $$;

-- Six characters from the 31-character alphabet, each drawn without bias (bytes of 248 and more,
-- the incomplete last round of 31, are thrown away).
create function private.random_class_code() returns text
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    c_alphabet constant text := 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
    v_code text := '';
    v_bytes bytea;
    v_byte integer;
    i integer;
  begin
    while length(v_code) < 6 loop
      v_bytes := private.random_bytes(12);
      for i in 0 .. length(v_bytes) - 1 loop
        v_byte := get_byte(v_bytes, i);
        if v_byte < 248 and length(v_code) < 6 then
          v_code := v_code || substr(c_alphabet, v_byte % 31 + 1, 1);
        end if;
      end loop;
    end loop;
    return v_code;
  end
  $$;

create function private.trimmed(p_text text) returns text
  language sql immutable
  as $$ select regexp_replace(p_text, '^\s+|\s+$', '', 'g') $$;

create function private.poll_row(p_poll private.polls) returns jsonb
  language sql stable
  set search_path = ''
  as $$
    select jsonb_build_object(
      'id', p_poll.id,
      'status', p_poll.status,
      'question', p_poll.question,
      'options', to_jsonb(p_poll.options),
      'counts', (select jsonb_agg(coalesce(c.votes, 0) order by i)
                   from generate_subscripts(p_poll.options, 1) as i
                   left join (select v.option_index, count(*) as votes
                                from private.poll_votes v
                               where v.poll_id = p_poll.id
                               group by v.option_index) c on c.option_index = i - 1),
      'total', (select count(*) from private.poll_votes v where v.poll_id = p_poll.id))
  $$;

-- Tells the class channel about the poll and answers the same row, its votes counted once for both.
create function private.broadcast_poll(p_poll private.polls) returns jsonb
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    v_row jsonb := private.poll_row(p_poll);
  begin
    perform realtime.send(v_row, 'poll_upserted', 'session:' || p_poll.session_id, true);
    return v_row;
  end
  $$;

create function private.close_open_polls(p_session_id uuid) returns void
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    v_poll private.polls;
  begin
    for v_poll in
      update private.polls set status = 'closed', closed_at = now()
       where session_id = p_session_id and status = 'open'
      returning *
    loop
      perform private.broadcast_poll(v_poll);
    end loop;
  end
  $$;

-- Ends a class (already locked by the caller): open polls close, the phone remote stops working,
-- and everyone on the class channel hears session_closed.
create function private.close_session(p_session_id uuid, p_closed_at timestamptz)
  returns public.sessions
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    v_session public.sessions;
  begin
    update public.sessions set status = 'closed', closed_at = p_closed_at
     where id = p_session_id and status = 'active'
    returning * into v_session;
    perform private.close_open_polls(p_session_id);
    delete from private.remote_tokens where session_id = p_session_id;
    perform realtime.send(jsonb_build_object('id', p_session_id), 'session_closed',
                          'session:' || p_session_id, true);
    return v_session;
  end
  $$;

-- Classes left active past their expiry are closed as of their expiry, a batch at a time.
create function private.close_expired_sessions(p_limit integer default 100) returns integer
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    v_session public.sessions;
    v_count integer := 0;
  begin
    for v_session in
      select * from public.sessions
       where status = 'active' and expires_at <= now()
       order by expires_at
       limit p_limit
         for update skip locked
    loop
      perform private.close_session(v_session.id, v_session.expires_at);
      v_count := v_count + 1;
    end loop;
    return v_count;
  end
  $$;

create function public.create_session(p_title text default null) returns public.sessions
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_title text := nullif(private.trimmed(p_title), '');
    v_session public.sessions;
    v_attempt integer;
  begin
    if char_length(v_title) > 120 then
      raise exception 'TITLE_TOO_LONG';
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
    return v_session;
  end
  $$;

-- Ending a class twice is not an error: the second call answers the closed class unchanged.
create function public.end_session(p_session_id uuid) returns public.sessions
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_session public.sessions;
  begin
    -- The same lookup as private.owned_session, but locked for the update that ends the class.
    select * into v_session from public.sessions
     where id = p_session_id and id = any (private.owned_session_ids())
       for update;
    if not found then
      raise exception 'SESSION_NOT_FOUND';
    end if;
    if v_session.status = 'closed' then
      return v_session;
    end if;
    return private.close_session(v_session.id, now());
  end
  $$;

create function public.create_remote_token(p_session_id uuid) returns text
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_session public.sessions := private.owned_session(p_session_id);
    v_token text;
  begin
    if not private.is_open(v_session) then
      raise exception 'SESSION_CLOSED';
    end if;
    if not private.take_rate_limit('create_remote_token', v_uid, 30, interval '1 hour') then
      raise exception 'RATE_LIMITED';
    end if;
    v_token := encode(private.random_bytes(16), 'hex');
    insert into private.remote_tokens (session_id, token_hash)
    values (v_session.id, sha256(convert_to(v_token, 'UTF8')))
    on conflict (session_id) do update
      set token_hash = excluded.token_hash, created_at = now();
    return v_token;
  end
  $$;

create function public.create_poll(p_session_id uuid, p_question text, p_options jsonb)
  returns jsonb
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_session public.sessions := private.owned_session(p_session_id);
    v_question text := coalesce(private.trimmed(p_question), '');
    v_options text[] := '{}';
    v_item jsonb;
    v_option text;
    v_poll private.polls;
  begin
    if not private.is_open(v_session) then
      raise exception 'SESSION_CLOSED';
    end if;
    if v_question = '' then
      raise exception 'POLL_QUESTION_EMPTY';
    end if;
    if char_length(v_question) > 200 then
      raise exception 'POLL_QUESTION_TOO_LONG';
    end if;
    if p_options is null or jsonb_typeof(p_options) <> 'array'
       or jsonb_array_length(p_options) not between 2 and 4 then
      raise exception 'POLL_OPTIONS_COUNT';
    end if;
    for v_item in select value from jsonb_array_elements(p_options) loop
      -- An answer that is not text, or blank, is no answer: the poll has too few.
      if jsonb_typeof(v_item) <> 'string' then
        raise exception 'POLL_OPTIONS_COUNT';
      end if;
      v_option := private.trimmed(v_item #>> '{}');
      if v_option = '' then
        raise exception 'POLL_OPTIONS_COUNT';
      end if;
      if char_length(v_option) > 80 then
        raise exception 'POLL_OPTION_TOO_LONG';
      end if;
      if lower(v_option) = any (select lower(o) from unnest(v_options) o) then
        raise exception 'POLL_OPTIONS_DUPLICATE';
      end if;
      v_options := v_options || v_option;
    end loop;
    if not private.take_rate_limit('create_poll', v_uid, 30, interval '10 minutes') then
      raise exception 'RATE_LIMITED';
    end if;
    perform private.close_open_polls(v_session.id);
    insert into private.polls (session_id, question, options)
    values (v_session.id, v_question, v_options)
    returning * into v_poll;
    return private.broadcast_poll(v_poll);
  end
  $$;

-- Closing a closed poll answers it unchanged.
create function public.close_poll(p_poll_id uuid) returns jsonb
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_poll private.polls;
  begin
    select p.* into v_poll
      from private.polls p
     where p.id = p_poll_id and p.session_id = any (private.owned_session_ids())
       for update of p;
    if not found then
      raise exception 'POLL_NOT_FOUND';
    end if;
    if v_poll.status = 'open' then
      update private.polls set status = 'closed', closed_at = now()
       where id = v_poll.id
      returning * into v_poll;
      return private.broadcast_poll(v_poll);
    end if;
    return private.poll_row(v_poll);
  end
  $$;

-- The teacher of a class or a student who joined it may read its poll and reactions.
create function private.require_reader(p_session_id uuid) returns boolean
  language plpgsql stable
  set search_path = ''
  as $$
  begin
    perform private.require_user();
    if p_session_id = any (private.owned_session_ids()) then
      return true;
    end if;
    if p_session_id = any (private.joined_session_ids()) then
      return false;
    end if;
    raise exception 'SESSION_NOT_FOUND';
  end
  $$;

create function public.get_session_poll(p_session_id uuid) returns jsonb
  language plpgsql stable security definer
  set search_path = ''
  as $$
  declare
    v_poll private.polls;
  begin
    perform private.require_reader(p_session_id);
    select * into v_poll from private.polls
     where session_id = p_session_id
     order by seq desc
     limit 1;
    if not found then
      return jsonb_build_object('poll', null);
    end if;
    return jsonb_build_object('poll', private.poll_row(v_poll));
  end
  $$;

-- Reaction counts of one question: reaction key to count, only keys that someone chose.
create function private.reaction_counts(p_question_id uuid) returns jsonb
  language sql stable
  set search_path = ''
  as $$
    select coalesce(jsonb_object_agg(r.reaction, r.votes), '{}'::jsonb)
      from (select reaction, count(*) as votes from private.reactions
             where question_id = p_question_id group by reaction) r
  $$;

create function public.get_question_reactions(p_session_id uuid) returns jsonb
  language plpgsql stable security definer
  set search_path = ''
  as $$
  declare
    v_is_owner boolean := private.require_reader(p_session_id);
  begin
    return jsonb_build_object('reactions', coalesce((
      select jsonb_object_agg(c.question_id, c.counts)
        from (select r.question_id, jsonb_object_agg(r.reaction, r.votes) as counts
                from (select x.question_id, x.reaction, count(*) as votes
                        from private.reactions x
                        join public.questions q on q.id = x.question_id
                       where q.session_id = p_session_id
                         and (v_is_owner or q.status <> 'hidden')
                       group by x.question_id, x.reaction) r
               group by r.question_id) c), '{}'::jsonb));
  end
  $$;

revoke execute on all functions in schema private from public;
revoke execute on function public.create_session(text), public.end_session(uuid),
  public.create_remote_token(uuid), public.create_poll(uuid, text, jsonb), public.close_poll(uuid),
  public.get_session_poll(uuid), public.get_question_reactions(uuid) from public;
grant execute on function public.create_session(text), public.end_session(uuid),
  public.create_remote_token(uuid), public.create_poll(uuid, text, jsonb), public.close_poll(uuid),
  public.get_session_poll(uuid), public.get_question_reactions(uuid)
  to anon, authenticated, service_role;
