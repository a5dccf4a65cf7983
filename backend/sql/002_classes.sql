-- Classes and their questions, and the private facts behind them.
--
-- What a client may read lives in public.sessions and public.questions, with exactly the columns
-- the front end reads, so that `select=*` never meets a column the caller may not see. Everything
-- that says who owns, joined, asked, voted or reacted lives in the schema `private`, which the API
-- never exposes; procedures (security definer) are the only way in.
--
-- Decisions:
-- * Class code: six characters from ABCDEFGHJKMNPQRSTUVWXYZ23456789 (no 0/O, 1/I/L look-alikes),
--   unique among active classes; 31^6 = 887,503,681 codes. create_session draws up to 20 codes and
--   raises CODE_GENERATION_FAILED when all of them are taken.
-- * An active class expires 12 hours after it was created (`expires_at`): long enough for any
--   school day, short enough that a class left open overnight stops taking questions. Expired
--   classes are closed with closed_at = expires_at when a class is created and on housekeeping.
-- * Closed classes stay listed for their teacher for 30 days after closed_at; after that they are
--   hidden by row-level security and deleted by private.purge_old_classes().
-- * Question text: trimmed, 3 to 500 characters. A class takes at most 1,000 questions.
-- * Broadcast payloads stay far under NOTIFY's 8,000 bytes: a question row is at most 500
--   characters of text (3,000 bytes even if every character were escaped as \uXXXX) plus about
--   250 bytes of other fields; a poll is at most 200 + 4 * 80 characters of text.

create schema if not exists private;
revoke all on schema private from public;
-- Every new function is executable by everyone, and a per-schema default privilege cannot take
-- that back, so each file that adds helpers here revokes it at its end.

create table public.sessions (
  id uuid primary key default gen_random_uuid(),
  code text not null check (code ~ '^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{6}$'),
  title text check (char_length(title) between 1 and 120),
  status text not null default 'active' check (status in ('active', 'closed')),
  created_at timestamptz not null default now(),
  closed_at timestamptz,
  expires_at timestamptz not null,
  check ((status = 'closed') = (closed_at is not null))
);
create unique index sessions_active_code_idx on public.sessions (code) where status = 'active';
create index sessions_active_expiry_idx on public.sessions (expires_at) where status = 'active';
create index sessions_closed_at_idx on public.sessions (closed_at) where status = 'closed';

create table public.questions (
  id uuid primary key default gen_random_uuid(),
  session_id uuid not null references public.sessions (id) on delete cascade,
  body text not null check (char_length(body) between 3 and 500),
  status text not null default 'active' check (status in ('active', 'answered', 'hidden')),
  votes_count integer not null default 0 check (votes_count >= 0),
  created_at timestamptz not null default now(),
  answered_at timestamptz
);
create index questions_session_created_idx on public.questions (session_id, created_at desc);

create table private.session_owners (
  session_id uuid primary key references public.sessions (id) on delete cascade,
  owner_id uuid not null references auth.users (id) on delete cascade
);
create index session_owners_owner_idx on private.session_owners (owner_id);

create table private.participants (
  session_id uuid not null references public.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  joined_at timestamptz not null default now(),
  primary key (session_id, user_id)
);
create index participants_user_idx on private.participants (user_id);

-- Who asked, and the normalised text that makes a second identical question a duplicate.
create table private.question_authors (
  question_id uuid primary key references public.questions (id) on delete cascade,
  session_id uuid not null references public.sessions (id) on delete cascade,
  author_id uuid not null references auth.users (id) on delete cascade,
  body_key text not null,
  unique (session_id, body_key)
);
create index question_authors_author_idx on private.question_authors (author_id);

-- Counted under a row lock so that concurrent questions cannot overshoot the class's maximum.
create table private.session_stats (
  session_id uuid primary key references public.sessions (id) on delete cascade,
  question_count integer not null default 0
);

create table private.votes (
  question_id uuid not null references public.questions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (question_id, user_id)
);
create index votes_user_idx on private.votes (user_id);

create table private.reactions (
  question_id uuid not null references public.questions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  reaction text not null check (reaction in ('like', 'love', 'laugh', 'wow', 'think')),
  created_at timestamptz not null default now(),
  primary key (question_id, user_id, reaction)
);
create index reactions_user_idx on private.reactions (user_id);

create table private.polls (
  id uuid primary key default gen_random_uuid(),
  session_id uuid not null references public.sessions (id) on delete cascade,
  question text not null check (char_length(question) between 1 and 200),
  options text[] not null check (cardinality(options) between 2 and 4),
  status text not null default 'open' check (status in ('open', 'closed')),
  created_at timestamptz not null default now(),
  closed_at timestamptz,
  -- The latest poll of a class is the one launched last. Launch times can tie (one transaction,
  -- or the same microsecond), so polls carry a sequence number that orders them without ties.
  seq bigint generated always as identity
);
create index polls_session_seq_idx on private.polls (session_id, seq desc);
-- A class has at most one open poll: a new poll closes the one before.
create unique index polls_one_open_idx on private.polls (session_id) where status = 'open';

create table private.poll_votes (
  poll_id uuid not null references private.polls (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  option_index integer not null check (option_index between 0 and 3),
  created_at timestamptz not null default now(),
  primary key (poll_id, user_id)
);
create index poll_votes_user_idx on private.poll_votes (user_id);

-- Only a SHA-256 hash of the phone-remote token is kept; one token per class.
create table private.remote_tokens (
  session_id uuid primary key references public.sessions (id) on delete cascade,
  token_hash bytea not null unique,
  created_at timestamptz not null default now()
);

-- Fixed-window counters, keyed by what is limited and whose action it is (a user or a class).
create table private.rate_limits (
  bucket text not null,
  subject uuid not null,
  window_started_at timestamptz not null,
  hits integer not null,
  primary key (bucket, subject)
);

-- Classes that the caller owns and may still see: active ones, and closed ones for 30 days.
create function private.owned_session_ids() returns uuid[]
  language sql stable security definer
  set search_path = ''
  as $$
    select coalesce(array_agg(s.id), '{}')
      from private.session_owners o
      join public.sessions s on s.id = o.session_id
     where o.owner_id = auth.uid()
       and (s.status = 'active' or s.closed_at > now() - interval '30 days')
  $$;

-- Classes that the caller joined as a student, within the same 30 days.
create function private.joined_session_ids() returns uuid[]
  language sql stable security definer
  set search_path = ''
  as $$
    select coalesce(array_agg(s.id), '{}')
      from private.participants p
      join public.sessions s on s.id = p.session_id
     where p.user_id = auth.uid()
       and (s.status = 'active' or s.closed_at > now() - interval '30 days')
  $$;

revoke execute on function private.owned_session_ids(), private.joined_session_ids() from public;
grant usage on schema private to anon, authenticated, service_role;
grant execute on function private.owned_session_ids(), private.joined_session_ids()
  to anon, authenticated, service_role;

alter table public.sessions enable row level security;
alter table public.questions enable row level security;

-- The sub-selects make each id list an init plan, computed once per query and usable by indexes.
create policy sessions_read on public.sessions for select to authenticated
  using (id = any ((select private.owned_session_ids())::uuid[])
         or id = any ((select private.joined_session_ids())::uuid[]));

create policy questions_read on public.questions for select to authenticated
  using (session_id = any ((select private.owned_session_ids())::uuid[])
         or (status <> 'hidden' and session_id = any ((select private.joined_session_ids())::uuid[])));

create policy questions_teacher_status on public.questions for update to authenticated
  using (session_id = any ((select private.owned_session_ids())::uuid[]))
  with check (session_id = any ((select private.owned_session_ids())::uuid[])
              and status in ('active', 'answered'));

revoke all on public.sessions, public.questions from anon, authenticated;
grant select on public.sessions to authenticated;
grant select on public.questions to authenticated;
-- A teacher changes a question's status and nothing else; everything else goes through procedures.
grant update (status) on public.questions to authenticated;
grant all on public.sessions, public.questions to service_role;

-- answered_at belongs to the database: set when a question becomes answered, cleared when it is
-- reopened, kept when it is hidden. A teacher's direct update may only answer or reopen.
create function private.questions_before_update() returns trigger
  language plpgsql
  set search_path = ''
  as $$
  begin
    if current_user in ('authenticated', 'anon') and new.status not in ('active', 'answered') then
      raise exception 'FORBIDDEN';
    end if;
    if new.status = 'answered' then
      if old.status is distinct from 'answered' or new.answered_at is null then
        new.answered_at := now();
      end if;
    elsif new.status = 'active' then
      new.answered_at := null;
    end if;
    return new;
  end
  $$;

create trigger questions_before_update
  before update on public.questions
  for each row execute function private.questions_before_update();

create function private.question_row(q public.questions) returns jsonb
  language sql stable
  set search_path = ''
  as $$
    select jsonb_build_object(
      'id', q.id, 'session_id', q.session_id, 'body', q.body, 'status', q.status,
      'votes_count', q.votes_count, 'created_at', q.created_at, 'answered_at', q.answered_at)
  $$;

-- Every stored change of a question reaches the class channel, whoever made it.
create function private.questions_broadcast() returns trigger
  language plpgsql security definer
  set search_path = ''
  as $$
  begin
    if tg_op = 'DELETE' then
      -- A class being deleted takes its questions with it; nobody listens to it any more.
      if exists (select 1 from public.sessions where id = old.session_id) then
        perform realtime.send(jsonb_build_object('id', old.id), 'question_deleted',
                              'session:' || old.session_id, true);
      end if;
      return old;
    end if;
    if tg_op = 'UPDATE' and new is not distinct from old then
      return new;
    end if;
    perform realtime.send(private.question_row(new), 'question_upserted',
                          'session:' || new.session_id, true);
    return new;
  end
  $$;

create trigger questions_broadcast
  after insert or update or delete on public.questions
  for each row execute function private.questions_broadcast();

-- One step of a fixed-window rate limit: true when the action is allowed (and counted).
create function private.take_rate_limit(p_bucket text, p_subject uuid, p_max integer, p_window interval)
  returns boolean
  language sql volatile
  set search_path = ''
  as $$
    insert into private.rate_limits as r (bucket, subject, window_started_at, hits)
    values (p_bucket, p_subject, now(), 1)
    on conflict (bucket, subject) do update
      set window_started_at = case when r.window_started_at <= now() - p_window
                                   then now() else r.window_started_at end,
          hits = case when r.window_started_at <= now() - p_window then 1 else r.hits + 1 end
    returning hits <= p_max
  $$;

create function private.require_user() returns uuid
  language plpgsql stable
  set search_path = ''
  as $$
  declare
    v_uid uuid := auth.uid();
  begin
    -- A token whose user was deleted is as good as none.
    if v_uid is null or not exists (select 1 from auth.users where id = v_uid) then
      raise exception 'NOT_AUTHENTICATED';
    end if;
    return v_uid;
  end
  $$;

-- The caller's own class, locked against a concurrent end; SESSION_NOT_FOUND for anyone else's, so
-- that nobody learns whether another teacher's class exists.
create function private.owned_session(p_session_id uuid) returns public.sessions
  language plpgsql volatile
  set search_path = ''
  as $$
  declare
    v_session public.sessions;
  begin
    select * into v_session from public.sessions
     where id = p_session_id and id = any (private.owned_session_ids())
       for share;
    if not found then
      raise exception 'SESSION_NOT_FOUND';
    end if;
    return v_session;
  end
  $$;

create function private.is_open(s public.sessions) returns boolean
  language sql stable
  as $$ select s.status = 'active' and s.expires_at > now() $$;

revoke execute on all functions in schema private from public;
