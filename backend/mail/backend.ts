// Reading a class for its report as the teacher who asked: the backend's own rules decide. One
// procedure call over plain HTTP, the way the client library would send it, with the caller's token.
import { errorCodeOf } from "../../web/lib/errors";
import type { QuestionRow, SessionRow } from "../../web/lib/types";
import type { ClassAnswer } from "./service";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function classLoader(backendUrl: string, publishableKey: string, fetchImpl: typeof fetch = fetch) {
  const url = `${backendUrl.replace(/\/+$/, "")}/rest/v1/rpc/report_mail_class`;
  return async (token: string, sessionId: string, signal: AbortSignal): Promise<ClassAnswer> => {
    let reply: Response;
    try {
      reply = await fetchImpl(url, {
        method: "POST",
        headers: { apikey: publishableKey, Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ p_session_id: sessionId }),
        signal: AbortSignal.any([AbortSignal.timeout(20_000), signal]),
      });
    } catch (err) {
      throw new Error(`the backend cannot be reached: ${(err as Error).message}`);
    }
    let data: unknown = null;
    try {
      data = await reply.json();
    } catch {
      // An empty or broken body is judged by the status alone.
    }
    if (!reply.ok) {
      if (errorCodeOf(data) === "RATE_LIMITED") return "rate_limited";
      if (reply.status >= 500) throw new Error(`the backend failed (status ${reply.status})`);
      // Not the owner, not signed in, an expired token, a class that is gone: all the same answer.
      return "not_found";
    }
    if (!isRecord(data) || !isRecord(data.session) || !Array.isArray(data.questions)) return "not_found";
    return { session: data.session as unknown as SessionRow, questions: data.questions as QuestionRow[] };
  };
}
