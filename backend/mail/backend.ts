// Reading a class for its report as the teacher who asked: the backend's own rules decide.
import { createClient } from "@supabase/supabase-js";
import { errorCodeOf } from "../../web/lib/errors";
import type { QuestionRow, SessionRow } from "../../web/lib/types";
import type { ClassAnswer } from "./service";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function classLoader(backendUrl: string, publishableKey: string) {
  return async (token: string, sessionId: string): Promise<ClassAnswer> => {
    // A client per request, carrying only this caller's token; nothing is stored between requests.
    const client = createClient(backendUrl, publishableKey, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      global: { headers: { Authorization: `Bearer ${token}` } },
    });
    const { data, error } = await client.rpc("report_mail_class", { p_session_id: sessionId });
    if (error) {
      if (errorCodeOf(error) === "RATE_LIMITED") return "rate_limited";
      // Not the owner, not signed in, an expired token, a class that is gone: all the same answer.
      if ((error as { status?: number }).status === 0 || /fetch/i.test(String((error as { message?: unknown }).message)))
        throw new Error("the backend cannot be reached");
      return "not_found";
    }
    if (!isRecord(data) || !isRecord(data.session) || !Array.isArray(data.questions)) return "not_found";
    return { session: data.session as unknown as SessionRow, questions: data.questions as QuestionRow[] };
  };
}
