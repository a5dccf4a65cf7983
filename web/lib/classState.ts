// Whether a class has ended, read from the class's own row. The end's broadcast reaches only the
// pages on the class channel at that moment; a page that was asleep or cut off learns it here. The
// teacher reads the row of their own class, a joined student for 30 days after its end.
import type { SupabaseClient } from "@supabase/supabase-js";
import { isPlainObject, settled } from "./backendCalls";

/**
 * True only when the backend's row says the class is closed. A failed read, one that gets no answer
 * within the page's bound, or one that finds no row (another sign-in, say) answers false: none of
 * them proves the class still runs, and none proves that it ended.
 */
export async function hasClassEnded(client: SupabaseClient, sessionId: string): Promise<boolean> {
  try {
    const { data } = await settled(client.from("sessions").select("id, status").eq("id", sessionId).maybeSingle());
    return isPlainObject(data) && data.status === "closed";
  } catch {
    return false; // building the request threw; `settled` covers everything after
  }
}
