// The site's one connection to the backend. A student is an anonymous user of the same sign-in as
// teachers; the stored sign-in lets a reload or a second tab keep the same votes and reactions.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { buildSettings } from "../../web/lib/settings";

export const studentAuthStorageKey = "tv-student-auth";

let client: SupabaseClient | undefined;

export function studentClient(): SupabaseClient {
  client ??= createClient(buildSettings.supabaseUrl, buildSettings.key, {
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false, storageKey: studentAuthStorageKey },
  });
  return client;
}
