-- The platform layer that a hosted project already provides and the local backend needs: the API
-- roles, the auth schema that the gateway writes, auth.uid()/role()/jwt(), and realtime.send().
-- Every object is created only when it is missing, so that this file is harmless on a hosted
-- project, whose own definitions stay in place.

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticator') then
    -- The gateway logs in as this role and switches to one of the three per request.
    create role authenticator login noinherit;
  end if;
end
$$;

grant anon, authenticated, service_role to authenticator;

-- Times leave the database as ISO 8601 text in UTC whatever the connection asks for.
do $$
begin
  execute format('alter database %I set timezone to %L', current_database(), 'UTC');
end
$$;

-- Nothing in public is reachable unless a later migration grants it.
revoke create on schema public from public;
grant usage on schema public to anon, authenticated, service_role;

create schema if not exists auth;
grant usage on schema auth to authenticator, anon, authenticated, service_role;

-- The sign-in tables the gateway writes. A hosted project has its own, which the gateway's role
-- must neither change nor gain rights on, so all of this is made only where they are missing.
do $$
begin
  if to_regclass('auth.users') is null then
    create table auth.users (
      id uuid primary key default gen_random_uuid(),
      created_at timestamptz not null default now(),
      is_anonymous boolean not null default true
    );

    create table auth.sessions (
      id uuid primary key default gen_random_uuid(),
      user_id uuid not null references auth.users (id) on delete cascade,
      created_at timestamptz not null default now(),
      refreshed_at timestamptz
    );
    create index sessions_user_id_idx on auth.sessions (user_id);

    create table auth.refresh_tokens (
      id bigserial primary key,
      token_hash text not null unique,
      session_id uuid references auth.sessions (id) on delete cascade,
      user_id uuid,
      revoked boolean not null default false,
      parent text,
      created_at timestamptz not null default now()
    );
    create index refresh_tokens_session_id_idx on auth.refresh_tokens (session_id);

    grant select, insert, update on auth.users, auth.sessions, auth.refresh_tokens to authenticator;
    grant usage, select on sequence auth.refresh_tokens_id_seq to authenticator;
  end if;
end
$$;

-- The claims of the verified token, set per request by the gateway as request.jwt.claims.
do $$
begin
  if to_regprocedure('auth.jwt()') is null then
    create function auth.jwt() returns jsonb
      language sql stable
      as $f$ select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb $f$;
  end if;
  if to_regprocedure('auth.uid()') is null then
    create function auth.uid() returns uuid
      language sql stable
      as $f$ select nullif(auth.jwt() ->> 'sub', '')::uuid $f$;
  end if;
  if to_regprocedure('auth.role()') is null then
    create function auth.role() returns text
      language sql stable
      as $f$ select nullif(auth.jwt() ->> 'role', '') $f$;
  end if;
end
$$;
grant execute on function auth.jwt(), auth.uid(), auth.role() to anon, authenticated, service_role;

create schema if not exists realtime;
grant usage on schema realtime to anon, authenticated, service_role;

-- Broadcasts leave through NOTIFY, which PostgreSQL delivers only when the transaction commits: a
-- change that rolls back never reaches a client. NOTIFY carries at most 8,000 bytes, so payloads
-- are kept under 7,900 by the limits of the class schema.
do $$
begin
  if to_regprocedure('realtime.send(jsonb, text, text, boolean)') is null then
    create function realtime.send(payload jsonb, event text, topic text, private boolean default true)
      returns void
      language sql volatile
      as $f$
        select pg_notify('realtime', jsonb_build_object(
          'topic', topic, 'event', event, 'payload', payload, 'private', private)::text)
      $f$;
    revoke execute on function realtime.send(jsonb, text, text, boolean) from public;
    grant execute on function realtime.send(jsonb, text, text, boolean) to service_role;
  end if;
end
$$;
