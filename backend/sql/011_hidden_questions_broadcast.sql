-- Hidden questions on the class channel. Joined students may receive "session:<id>", and every
-- subscriber of a topic receives the same payload, so a question_upserted for a row that is (or has
-- just become) hidden carries the row without its body: students drop the row for its status, and
-- the teacher's list keeps the body it already holds. Making the row visible again sends it whole.

create or replace function private.questions_broadcast() returns trigger
  language plpgsql security definer
  set search_path = ''
  as $$
  declare
    v_row jsonb;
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
    v_row := private.question_row(new);
    if new.status = 'hidden' then
      v_row := v_row - 'body';
    end if;
    perform realtime.send(v_row, 'question_upserted', 'session:' || new.session_id, true);
    return new;
  end
  $$;

