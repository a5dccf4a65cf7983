-- Taking up a running class, done as every other use of a class. A named start of a teacher whose
-- class still runs answers that class, as 014 made it; this file changes how it gets there.
--
-- Decisions:
-- * A take-up writes nothing. 014 stored the name of every start that took up a class, and a
--   take-up costs no place in the rate limit, so a signed-in caller could add rows without end by
--   sending new names while one class ran. Such a row is never read while its class is open (a
--   repeat of the name finds the running class again by the take-up), and once the class is
--   closed a row leads where no row leads: `private.make_class` makes a new class under the name.
--   The rows 014 stored stay as they are; they go with their class when it is purged.
-- * The running class is read under a shared lock on its row, as `private.owned_session` reads a
--   class before acting on it. A start that meets an end of that class still uncommitted waits for
--   it; if the end commits, the row no longer passes the open-class test when PostgreSQL checks it
--   again after the wait, so the start takes up the next open class, or makes a new one, instead of
--   answering the ended class as running. Only the class row is locked, not its owner row.
-- * The title is checked before any take-up, with the same trimming and 120-character limit as
--   when a class is made, so a named start refuses what an unnamed one refuses whether or not a
--   class runs (TITLE_TOO_LONG).
-- * Unchanged: only named starts take up a class; named starts of one teacher take turns (a lock
--   per teacher for the transaction); a take-up costs no place in the rate limit; making a class is
--   `private.make_class` as before, which only this procedure calls.

create or replace function public.create_session(p_title text default null, p_start_id uuid default null)
  returns public.sessions
  language plpgsql volatile security definer
  set search_path = ''
  as $$
  declare
    v_uid uuid := private.require_user();
    v_title text := nullif(private.trimmed(p_title), '');
    v_running public.sessions;
  begin
    if char_length(v_title) > 120 then
      raise exception 'TITLE_TOO_LONG';
    end if;
    if p_start_id is not null then
      perform pg_advisory_xact_lock(hashtextextended('create_session:' || v_uid::text, 0));
      select s.* into v_running
        from private.session_owners o
        join public.sessions s on s.id = o.session_id
       where o.owner_id = v_uid and private.is_open(s)
       order by s.created_at desc
       limit 1
         for share of s;
      if v_running.id is not null then
        return v_running;
      end if;
    end if;
    return private.make_class(p_title, p_start_id);
  end
  $$;

revoke execute on function public.create_session(text, uuid) from public;
grant execute on function public.create_session(text, uuid) to anon, authenticated, service_role;
