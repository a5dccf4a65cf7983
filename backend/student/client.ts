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
    // A student told "No connection" after the page gave up must not find the question or vote
    // recorded anyway: the request the page stops waiting for is stopped too.
    global: { fetch: boundedFetch(answerBoundMs) },
  });
  return client;
}
