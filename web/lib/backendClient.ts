import { createClient } from "@supabase/supabase-js";
import { answerBoundMs } from "./backendCalls";
import { boundedFetch } from "./boundedFetch";
import { buildSettings } from "./settings";

/** Local-storage key of the persisted sign-in; the overlay window never touches it. */
export const authStorageKey = "ltpzxbwe-msciqmjlcj";

/** The page's one connection to the backend, created when the live class model first loads. */
export const backendClient = createClient(buildSettings.supabaseUrl, buildSettings.key, {
  auth: {
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
    storageKey: authStorageKey,
  },
  // Every request ends: a backend that never answers must not hold a request (and its connection) forever.
  global: { fetch: boundedFetch(answerBoundMs) },
});

/** The student web site's origin, published in the snapshot and used for the report e-mail. */
export const studentWebUrl: string = buildSettings.studentUrl;
