-- The class report by e-mail: what the mail service reads as the teacher who asked.
--
-- The service holds no database secret; it calls this procedure with the teacher's own token, so
-- only the class's owner gets anything (SESSION_NOT_FOUND for everyone else, students of the class
-- included), and each call is one mail towards the owner's limit.
--
-- Decisions:
-- * 5 report mails per teacher in 10 minutes (RATE_LIMITED): a few tries with corrected addresses,
--   never a mail cannon.
-- * The answer: `session` (the class row) and `questions` (every question row of the class, hidden
--   ones included, oldest first), exactly what the desktop's report is built from.

create function public.report_mail_class(p_session_id uuid) returns jsonb
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_session public.sessions;
  begin
    select * into v_session from public.sessions
     where id = p_session_id and id = any (private.owned_session_ids());
    if not found then
      raise exception 'SESSION_NOT_FOUND';
    end if;
    if not private.take_rate_limit('report_mail', v_uid, 5, interval '10 minutes') then
      raise exception 'RATE_LIMITED';
    end if;
    return jsonb_build_object(
      'session', to_jsonb(v_session),
      'questions', coalesce((select jsonb_agg(to_jsonb(q) order by q.created_at, q.id)
                               from public.questions q where q.session_id = v_session.id), '[]'::jsonb));
  end
  $$;

revoke execute on function public.report_mail_class(uuid) from public;
grant execute on function public.report_mail_class(uuid) to authenticated, service_role;
