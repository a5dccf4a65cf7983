-- Test helpers for the database tests, installed into the test database only (never a migration).
-- Run as the postgres superuser by scripts/test-backend-sql.sh before the test files.

create schema if not exists tap;
grant usage on schema tap to public;
create extension if not exists pgtap schema tap;

drop schema if exists tests cascade;
create schema tests;
grant usage on schema tests to public;

-- A fresh anonymous user, as the gateway's sign-up would make it.
create function tests.new_user() returns uuid
  language sql volatile security definer
  as $$ insert into auth.users default values returning id $$;

-- Act as a signed-in user for the rest of the transaction, exactly as the gateway does per request.
create function tests.as_user(p_uid uuid) returns void
  language plpgsql volatile
  as $$
  begin
    perform set_config('request.jwt.claims',
      json_build_object('sub', p_uid, 'role', 'authenticated', 'is_anonymous', true)::text, true);
    execute 'set local role authenticated';
  end
  $$;

-- Act as a caller with only the publishable key.
create function tests.as_anon() returns void
  language plpgsql volatile
  as $$
  begin
    perform set_config('request.jwt.claims', '{"role":"anon"}', true);
    execute 'set local role anon';
  end
  $$;

create function tests.as_admin() returns void
  language plpgsql volatile
  as $$
  begin
    execute 'reset role';
    perform set_config('request.jwt.claims', '', true);
  end
  $$;

-- Replaces realtime.send for the rest of the transaction with one that records each broadcast, so
-- that a test can read what would have been sent. Rolled back with the test's transaction.
create table tests.broadcasts (
  seq serial primary key,
  topic text not null,
  event text not null,
  payload jsonb not null,
  private boolean not null
);
grant select on tests.broadcasts to public;

create function tests.capture_broadcasts() returns void
  language plpgsql volatile security definer
  as $$
  begin
    execute $f$
      create or replace function realtime.send(payload jsonb, event text, topic text, private boolean default true)
        returns void language sql volatile as $b$
          insert into tests.broadcasts (topic, event, payload, private) values (topic, event, payload, private)
        $b$
    $f$;
  end
  $$;

-- The last broadcast of an event on a topic, or null.
create function tests.last_broadcast(p_topic text, p_event text) returns jsonb
  language sql stable
  as $$
    select payload from tests.broadcasts where topic = p_topic and event = p_event order by seq desc limit 1
  $$;

create function tests.broadcast_count(p_topic text, p_event text) returns bigint
  language sql stable
  as $$ select count(*) from tests.broadcasts where topic = p_topic and event = p_event $$;

-- realtime.can_subscribe as the given user would get it, leaving the caller's role as it was.
create function tests.can_subscribe_as(p_uid uuid, p_topic text) returns boolean
  language plpgsql volatile
  as $$
  declare
    v_role text := current_user;
    v_claims text := current_setting('request.jwt.claims', true);
    v_result boolean;
  begin
    perform tests.as_user(p_uid);
    v_result := realtime.can_subscribe(p_topic);
    execute format('set local role %I', v_role);
    perform set_config('request.jwt.claims', coalesce(v_claims, ''), true);
    return v_result;
  end
  $$;
