-- What a student does in a class, and what the phone remote sends. Students are anonymous users of
-- the same sign-in as teachers; joining a class by its code makes one a participant, and only
-- participants ask, vote, react and answer polls.
--
-- Rate limits: per student 20 joins in 10 minutes, 6 questions a minute, 60 votes a minute, 60
-- reactions a minute (RATE_LIMITED); per class 300 questions in 10 seconds (SESSION_BUSY) and 20
-- phone-remote commands in 10 seconds (RATE_LIMITED). A refused call changes nothing, its count
-- included, so that only accepted actions use up a limit.
-- Questions: see the class schema (3 to 500 characters after trimming, at most 1,000 per class);
-- a question whose text equals an earlier one of the class, ignoring case, runs of blanks and
-- trailing ?!. marks, is DUPLICATE_QUESTION. Answered questions take no more votes.
-- Reactions: like, love, laugh, wow, think; choosing a reaction again takes it back.
-- Poll answers: the option's position, counting from 0; one answer per student and poll.
-- Phone-remote commands: up, down, open, close, answer, with the token (either case); the token is
-- the credential, so no sign-in is needed.

create function private.participant_session(p_session_id uuid, p_uid uuid) returns public.sessions
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    v_session public.sessions;
  begin
    -- Shared lock: a concurrent end_session waits for this action, or this action sees it closed.
    select * into v_session from public.sessions where id = p_session_id for share;
    if not found then
      raise exception 'SESSION_NOT_FOUND';
    end if;
    if not exists (select 1 from private.participants
                    where session_id = p_session_id and user_id = p_uid) then
      raise exception 'NOT_A_PARTICIPANT';
    end if;
    if not private.is_open(v_session) then
      raise exception 'SESSION_CLOSED';
    end if;
    return v_session;
  end
  $$;

-- The code as typed or scanned: any case, with or without the hyphen or blanks of the display form.
create function public.join_session(p_code text) returns public.sessions
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_code text := upper(regexp_replace(coalesce(p_code, ''), '[\s-]', '', 'g'));
    v_session public.sessions;
  begin
    if v_code !~ '^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}$' then
      raise exception 'SESSION_NOT_FOUND';
    end if;
    if not private.take_rate_limit('join_session', v_uid, 20, interval '10 minutes') then
      raise exception 'RATE_LIMITED';
    end if;
    select * into v_session from public.sessions
     where code = v_code and status = 'active'
       for share;
    if not found then
      raise exception 'SESSION_NOT_FOUND';
    end if;
    if not private.is_open(v_session) then
      raise exception 'SESSION_CLOSED';
    end if;
    insert into private.participants (session_id, user_id) values (v_session.id, v_uid)
    on conflict do nothing;
    return v_session;
  end
  $$;

create function public.ask_question(p_session_id uuid, p_body text) returns public.questions
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_session public.sessions := private.participant_session(p_session_id, v_uid);
    v_body text := private.trimmed(replace(coalesce(p_body, ''), E'\r\n', E'\n'));
    v_key text;
    v_question public.questions;
  begin
    if char_length(v_body) < 3 then
      raise exception 'QUESTION_TOO_SHORT';
    end if;
    if char_length(v_body) > 500 then
      raise exception 'QUESTION_TOO_LONG';
    end if;
    if not private.take_rate_limit('ask_question', v_uid, 6, interval '1 minute') then
      raise exception 'RATE_LIMITED';
    end if;
    if not private.take_rate_limit('class_questions', v_session.id, 300, interval '10 seconds') then
      raise exception 'SESSION_BUSY';
    end if;
    update private.session_stats set question_count = question_count + 1
     where session_id = v_session.id and question_count < 1000;
    if not found then
      raise exception 'SESSION_FULL';
    end if;
    insert into public.questions (session_id, body) values (v_session.id, v_body)
    returning * into v_question;
    v_key := regexp_replace(lower(regexp_replace(v_body, '\s+', ' ', 'g')), '[\s?!.]+$', '');
    insert into private.question_authors (question_id, session_id, author_id, body_key)
    values (v_question.id, v_session.id, v_uid, v_key)
    on conflict (session_id, body_key) do nothing;
    if not found then
      -- Raising undoes the question above, and with it its broadcast.
      raise exception 'DUPLICATE_QUESTION';
    end if;
    return v_question;
  end
  $$;

-- The question with its class, for a participant's vote or reaction. Hidden questions do not
-- exist for students.
create function private.participant_question(p_question_id uuid, p_uid uuid) returns public.questions
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    v_question public.questions;
  begin
    select * into v_question from public.questions where id = p_question_id;
    if not found or v_question.status = 'hidden' then
      raise exception 'QUESTION_NOT_FOUND';
    end if;
    perform private.participant_session(v_question.session_id, p_uid);
    return v_question;
  end
  $$;

create function public.vote_question(p_question_id uuid) returns public.questions
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_question public.questions := private.participant_question(p_question_id, v_uid);
  begin
    if v_question.status <> 'active' then
      raise exception 'QUESTION_NOT_VOTABLE';
    end if;
    if not private.take_rate_limit('vote_question', v_uid, 60, interval '1 minute') then
      raise exception 'RATE_LIMITED';
    end if;
    insert into private.votes (question_id, user_id) values (v_question.id, v_uid)
    on conflict do nothing;
    if not found then
      raise exception 'ALREADY_VOTED';
    end if;
    update public.questions set votes_count = votes_count + 1
     where id = v_question.id
    returning * into v_question;
    return v_question;
  end
  $$;

create function public.react_to_question(p_question_id uuid, p_reaction text) returns jsonb
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_question public.questions;
    v_reacted boolean;
    v_counts jsonb;
  begin
    if p_reaction is null or p_reaction not in ('like', 'love', 'laugh', 'wow', 'think') then
      raise exception 'INVALID_REACTION';
    end if;
    v_question := private.participant_question(p_question_id, v_uid);
    -- Reactions to one question take turns, so that the counts each one broadcasts include every
    -- reaction committed before it (the class is locked first, as everywhere).
    perform 1 from public.questions where id = v_question.id for no key update;
    if not private.take_rate_limit('react_to_question', v_uid, 60, interval '1 minute') then
      raise exception 'RATE_LIMITED';
    end if;
    delete from private.reactions
     where question_id = v_question.id and user_id = v_uid and reaction = p_reaction;
    v_reacted := not found;
    if v_reacted then
      insert into private.reactions (question_id, user_id, reaction)
      values (v_question.id, v_uid, p_reaction)
      on conflict do nothing;
    end if;
    v_counts := private.reaction_counts(v_question.id);
    perform realtime.send(jsonb_build_object('question_id', v_question.id, 'reactions', v_counts),
                          'question_reactions', 'session:' || v_question.session_id, true);
    return jsonb_build_object('question_id', v_question.id, 'reactions', v_counts, 'reacted', v_reacted);
  end
  $$;

-- Locks are taken class first, then poll, everywhere: end_session locks the class and then closes
-- its polls, so an answer that locked the poll first and then waited for the class could deadlock
-- with it.

create function public.answer_poll(p_poll_id uuid, p_option integer) returns jsonb
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_session_id uuid;
    v_poll private.polls;
  begin
    select session_id into v_session_id from private.polls where id = p_poll_id;
    if not found then
      raise exception 'POLL_NOT_FOUND';
    end if;
    perform private.participant_session(v_session_id, v_uid);
    -- Answers of one poll take turns, so that the counts each one broadcasts include every answer
    -- committed before it; close_poll waits for this answer, or this answer sees the poll closed.
    select * into v_poll from private.polls where id = p_poll_id for update;
    if v_poll.status <> 'open' then
      raise exception 'POLL_CLOSED';
    end if;
    if p_option is null or p_option < 0 or p_option >= cardinality(v_poll.options) then
      raise exception 'INVALID_OPTION';
    end if;
    insert into private.poll_votes (poll_id, user_id, option_index) values (v_poll.id, v_uid, p_option)
    on conflict do nothing;
    if not found then
      raise exception 'ALREADY_VOTED';
    end if;
    return private.broadcast_poll(v_poll);
  end
  $$;

create function public.send_remote_command(p_token text, p_command text) returns jsonb
  language plpgsql volatile security definer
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
     where t.token_hash = sha256(convert_to(v_token, 'UTF8'))
       for share of s;
    if not found then
      raise exception 'REMOTE_NOT_FOUND';
    end if;
    if not private.is_open(v_session) then
      raise exception 'SESSION_CLOSED';
    end if;
    -- No code of the catalogue names a bad command; it is a choice outside the offered ones.
    if p_command is null or p_command not in ('up', 'down', 'open', 'close', 'answer') then
      raise exception 'INVALID_OPTION';
    end if;
    if not private.take_rate_limit('remote_command', v_session.id, 20, interval '10 seconds') then
      raise exception 'RATE_LIMITED';
    end if;
    perform realtime.send(jsonb_build_object('command', p_command), 'remote_command',
                          'remote:' || v_session.id, true);
    return jsonb_build_object('command', p_command);
  end
  $$;

revoke execute on all functions in schema private from public;
revoke execute on function public.join_session(text), public.ask_question(uuid, text),
  public.vote_question(uuid), public.react_to_question(uuid, text), public.answer_poll(uuid, integer),
  public.send_remote_command(text, text) from public;
grant execute on function public.join_session(text), public.ask_question(uuid, text),
  public.vote_question(uuid), public.react_to_question(uuid, text), public.answer_poll(uuid, integer),
  public.send_remote_command(text, text)
  to anon, authenticated, service_role;
