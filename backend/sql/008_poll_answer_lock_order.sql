-- Locks are taken class first, then poll, everywhere: end_session locks the class and then closes
-- its polls, so an answer that locked the poll first and then waited for the class could deadlock
-- with it.

create or replace function public.answer_poll(p_poll_id uuid, p_option integer) returns jsonb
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
    -- Shared lock: close_poll waits for this answer, or this answer sees the poll closed.
    select * into v_poll from private.polls where id = p_poll_id for share;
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
    perform realtime.send(private.poll_row(v_poll), 'poll_upserted', 'session:' || v_poll.session_id, true);
    return private.poll_row(v_poll);
  end
  $$;

-- Helpers added to the private schema later are not callable by everyone by default.
alter default privileges in schema private revoke execute on functions from public;
