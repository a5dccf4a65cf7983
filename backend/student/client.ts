// The site's one connection to the backend. A student is an anonymous user of the same sign-in as
// teachers; the stored sign-in lets a reload or a second tab keep the same votes and reactions.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { answerBoundMs } from "../../web/lib/backendCalls";
import { boundedFetch } from "../../web/lib/boundedFetch";
import { buildSettings } from "../../web/lib/settings";

export const studentAuthStorageKey = "tv-student-auth";

let client: SupabaseClient | undefined;

export function studentClient(): SupabaseClient {
  client ??= createClient(buildSettings.supabaseUrl, buildSettings.key, {
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false, storageKey: studentAuthStorageKey },
    // The fetch is aborted after the page's answer bound, counted from its start; the page's own
    // wait counts from the call, a moment earlier, so the page may give up first and ignore an
    // answer that comes in between. An abort does not undo a request the backend already received:
    // a question or vote the page gave up on may still be recorded. What the abort buys: the
    // library does not send a timed-out request again, and a backend that says nothing does not
    // keep a connection occupied.
    global: { fetch: boundedFetch(answerBoundMs) },
  });
  return client;
}
