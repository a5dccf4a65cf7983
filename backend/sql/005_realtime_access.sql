-- Who may receive a private broadcast topic, evaluated as the caller (role and token claims set):
-- a teacher the "session:" and "remote:" topics of their own classes, a student the "session:" topic
-- of a class they joined. The gateway asks it before accepting a join; a hosted project calls it from
-- its policy on realtime.messages.

create function realtime.can_subscribe(topic text) returns boolean
  language plpgsql stable security definer
  set search_path = ''
  as $$
  declare
    v_kind text := split_part(topic, ':', 1);
    v_id text := substr(topic, length(v_kind) + 2);
  begin
    if auth.role() = 'service_role' then
      return true;
    end if;
    if auth.uid() is null
       or v_id !~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
      return false;
    end if;
    if v_kind = 'session' then
      return v_id::uuid = any (private.owned_session_ids())
          or v_id::uuid = any (private.joined_session_ids());
    elsif v_kind = 'remote' then
      return v_id::uuid = any (private.owned_session_ids());
    end if;
    return false;
  end
  $$;

revoke execute on function realtime.can_subscribe(text) from public;
grant execute on function realtime.can_subscribe(text) to anon, authenticated, service_role;
