-- The latest poll of a class is the one launched last. Launch times can tie (one transaction, or
-- the same microsecond), so polls carry a sequence number that orders them without ties.

alter table private.polls add column seq bigint generated always as identity;
create index polls_session_seq_idx on private.polls (session_id, seq desc);
drop index private.polls_session_created_idx;

create or replace function public.get_session_poll(p_session_id uuid) returns jsonb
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
