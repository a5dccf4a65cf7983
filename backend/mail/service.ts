// POST /api/send-report: who may mail which class report to whom, answered with the codes the
// desktop's e-mail form knows. The backend decides who owns the class; this service only asks it as
// the caller and sends what it was given.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { QuestionRow, SessionRow } from "../../web/lib/types";
import { composeReportMail, type ReportMail } from "./message";
import { bearerToken, maxBodyBytes, parseReportRequest } from "./request";
import type { RelaySettings } from "./settings";

export type ClassAnswer = { session: SessionRow; questions: QuestionRow[] } | "not_found" | "rate_limited";

export interface MailServiceDeps {
  /** The relay now, or null when none is set. Throws when the settings cannot be used. */
  relay: () => RelaySettings | null;
  /** The class and its questions as the caller may read them (and one mail of the caller's limit). */
  loadClass: (token: string, sessionId: string, signal: AbortSignal) => Promise<ClassAnswer>;
  /** Sends, or fails; once `signal` aborts, a send still in progress is cut off before it completes. */
  send: (relay: RelaySettings, recipients: string[], mail: ReportMail, signal: AbortSignal) => Promise<void>;
  log: (line: string) => void;
  /**
   * How long one request may take in all. The gateway gives up on the service after a longer wait
   * and answers the page with a failure, so a mail must never go out after that: past this time
   * the work stops, and so it does when the gateway closes the connection first.
   */
  answerWithinMs: number;
}

interface Answer {
  status: number;
  body: Record<string, unknown>;
}

const refusalStatus: Record<string, number> = {
  invalid_request: 400,
  invalid_email: 400,
  too_many_recipients: 400,
  not_found: 404,
  rate_limited: 429,
  too_large: 413,
  not_configured: 503,
};

const refuse = (error: string): Answer => ({ status: refusalStatus[error] ?? 400, body: { error } });

function readBody(req: IncomingMessage): Promise<string | null> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let over = false;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > maxBodyBytes) over = true;
      else if (!over) chunks.push(chunk);
    });
    req.on("end", () => resolve(over ? null : Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

export async function answerReportRequest(
  deps: MailServiceDeps,
  authorization: string | undefined,
  body: string | null,
  signal: AbortSignal,
): Promise<Answer> {
  if (body === null) return refuse("too_large");
  let relay: RelaySettings | null;
  try {
    relay = deps.relay();
  } catch (err) {
    deps.log(`mail settings: ${(err as Error).message}`);
    relay = null;
  }
  if (!relay) return refuse("not_configured");
  const request = parseReportRequest(body);
  if (typeof request === "string") return refuse(request);
  const token = bearerToken(authorization);
  if (!token) return refuse("not_found");
  const found = await deps.loadClass(token, request.sessionId, signal);
  if (found === "not_found" || found === "rate_limited") return refuse(found);
  const mail = composeReportMail(found.session, found.questions, request.timeZone);
  try {
    await deps.send(relay, request.recipients, mail, signal);
  } catch (err) {
    // The relay's own words (its reply code and text), never the settings or the password.
    const e = err as { code?: unknown; responseCode?: unknown; message?: unknown };
    deps.log(`sending a report failed: ${String(e.code ?? "")} ${String(e.responseCode ?? "")} ${String(e.message ?? "")}`.trim());
    return { status: 502, body: { error: "send_failed" } };
  }
  return { status: 200, body: { ok: true } };
}

export function reportMailHandler(deps: MailServiceDeps) {
  return async (req: IncomingMessage, res: ServerResponse): Promise<void> => {
    let answer: Answer;
    const path = (req.url ?? "").split("?")[0];
    if (path !== "/api/send-report") answer = { status: 404, body: { error: "not_found" } };
    else if (req.method !== "POST") answer = { status: 405, body: { error: "method" } };
    else {
      const work = new AbortController();
      const timer = setTimeout(() => work.abort(), deps.answerWithinMs);
      const givenUp = () => {
        if (!res.writableFinished) work.abort();
      };
      res.once("close", givenUp);
      try {
        answer = await answerReportRequest(deps, req.headers.authorization, await readBody(req), work.signal);
      } catch (err) {
        deps.log(`a report request failed: ${(err as Error).message}`);
        answer = { status: 500, body: { error: "internal" } };
      } finally {
        clearTimeout(timer);
      }
      if (work.signal.aborted)
        deps.log(`a report request was stopped: ${res.destroyed ? "the gateway gave up on it" : `it took over ${deps.answerWithinMs} ms`}`);
      if (res.destroyed) return;
    }
    const text = JSON.stringify(answer.body);
    res.writeHead(answer.status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(text) });
    res.end(text);
  };
}
