// Whether a class this phone joined has ended, read from the class's own row. A joined student may
// read that row for 30 days after the end, so it answers even when the end's broadcast was missed.
import type { SupabaseClient } from "@supabase/supabase-js";
import { isPlainObject } from "../../web/lib/backendCalls";

/** True only when the backend says the class is closed; a failed read answers false. */
export async function hasClassEnded(client: SupabaseClient, sessionId: string): Promise<boolean> {
  try {
    const { data } = await client.from("sessions").select("id, status").eq("id", sessionId).maybeSingle();
    return isPlainObject(data) && data.status === "closed";
  } catch {
    return false;
  }
}
