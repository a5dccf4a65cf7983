-- Housekeeping, run by the local backend on every start and every 10 s while its gateway runs, and
-- by a scheduled job on a hosted project: close classes past their expiry, delete classes closed
-- more than 30 days ago (their questions, votes, reactions and polls go with them), and drop
-- rate-limit counters nobody has used for a day.

create function private.purge_old_classes() returns integer
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_deleted integer;
  begin
    while private.close_expired_sessions(1000) > 0 loop
    end loop;
    delete from public.sessions
     where status = 'closed' and closed_at <= now() - interval '30 days';
    get diagnostics v_deleted = row_count;
    delete from private.rate_limits where window_started_at <= now() - interval '1 day';
    return v_deleted;
  end
  $$;

revoke execute on function private.purge_old_classes() from public;
grant execute on function private.purge_old_classes() to service_role;
