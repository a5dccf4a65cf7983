// Whether a class has ended, read from the class's own row. The end's broadcast reaches only the
// pages on the class channel at that moment; a page that was asleep or cut off learns it here. The
// teacher reads the row of their own class, a joined student for 30 days after its end.
import type { SupabaseClient } from "@supabase/supabase-js";
import { isPlainObject, settled } from "./backendCalls";

/** A class the backend's row says is closed, with the row's own close time when it holds a readable one. */
export interface ClassEnd {
  closedAt: string | null;
}

/** A class row's `closed_at` when it is a time the page can read, else null. */
export function closedAtOf(row: unknown): string | null {
  const value = isPlainObject(row) ? row.closed_at : null;
  return typeof value === "string" && !Number.isNaN(Date.parse(value)) ? value : null;
}

/**
 * The end of the class when the backend's row says it is closed, else null. A failed read, one that
 * gets no answer within the page's bound, or one that finds no row (another sign-in, say) answers
 * null: none of them proves the class still runs, and none proves that it ended. The close time is
 * the backend's (an expired class closes at its expiry), not when this page found out.
 */
export async function readClassEnd(client: SupabaseClient, sessionId: string): Promise<ClassEnd | null> {
  try {
    const { data } = await settled(client.from("sessions").select("id, status, closed_at").eq("id", sessionId).maybeSingle());
    return isPlainObject(data) && data.status === "closed" ? { closedAt: closedAtOf(data) } : null;
  } catch {
    return null; // building the request threw; `settled` covers everything after
  }
}

/** True only when the backend's row says the class is closed (see `readClassEnd`). */
export async function hasClassEnded(client: SupabaseClient, sessionId: string): Promise<boolean> {
  return (await readClassEnd(client, sessionId)) !== null;
}
