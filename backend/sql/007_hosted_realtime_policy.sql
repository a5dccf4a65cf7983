-- On a hosted project, private broadcast channels are authorised by policies on realtime.messages;
-- there the same rule as the local gateway's decides who receives a topic. The local backend has no
-- such table, so nothing happens here.

do $$
begin
  if to_regclass('realtime.messages') is not null
     and to_regprocedure('realtime.topic()') is not null
     and not exists (select 1 from pg_policies
                      where schemaname = 'realtime' and tablename = 'messages'
                        and policyname = 'class_topics_receive') then
    execute $p$
      create policy class_topics_receive on realtime.messages for select to authenticated
        using (extension = 'broadcast' and realtime.can_subscribe(realtime.topic()))
    $p$;
  end if;
end
$$;
