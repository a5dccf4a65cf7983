// @vitest-environment node
import { createServer, request, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, describe, expect, it } from "vitest";
import type { QuestionRow, SessionRow } from "../../web/lib/types";
import { composeReportMail } from "./message";
import { answerReportRequest, reportMailHandler, type ClassAnswer, type MailServiceDeps } from "./service";
import type { RelaySettings } from "./settings";

const session: SessionRow = {
  id: "0b9d5c1e-3f4a-4b6c-9d7e-1f2a3b4c5d6e",
  code: "ABC234",
  title: "Biology <b>& co</b>",
  status: "closed",
  created_at: "2026-03-03T13:05:00Z",
  closed_at: "2026-03-03T13:50:00Z",
  expires_at: "2026-03-04T01:05:00Z",
};
const q = (id: string, status: QuestionRow["status"], votes: number, body = "Why <script>?"): QuestionRow => ({
  id, session_id: session.id, body, status, votes_count: votes, created_at: "2026-03-03T13:10:00Z", answered_at: null,
});
const questions = [q("a", "answered", 3), q("b", "active", 1), q("c", "hidden", 7)];
const relay: RelaySettings = { host: "127.0.0.1", port: 2525, security: "none", user: null, password: null, from: "Tavrolin <r@school.example>" };

function deps(over: Partial<MailServiceDeps> = {}) {
  const sent: Array<{ recipients: string[]; subject: string }> = [];
  const logged: string[] = [];
  const loads: Array<[string, string]> = [];
  const d: MailServiceDeps = {
    relay: () => relay,
    loadClass: async (token, id): Promise<ClassAnswer> => {
      loads.push([token, id]);
      return token === "owner" ? { session, questions } : "not_found";
    },
    send: async (_relay, recipients, mail) => void sent.push({ recipients, subject: mail.subject }),
    log: (line) => void logged.push(line),
    answerWithinMs: 50_000,
    ...over,
  };
  return { d, sent, logged, loads };
}

const body = (to: string) => JSON.stringify({ sessionId: session.id, to, timeZone: "Europe/Berlin" });
const live = new AbortController().signal;

describe("answerReportRequest", () => {
  it("mails the owner's class to every address, once", async () => {
    const { d, sent, loads } = deps();
    expect(await answerReportRequest(d, "Bearer owner", body("a@b.co, c@d.co"), live)).toEqual({ status: 200, body: { ok: true } });
    expect(sent).toEqual([{ recipients: ["a@b.co", "c@d.co"], subject: "Class report ABC-234, Tuesday, 3 March 2026" }]);
    expect(loads).toEqual([["owner", session.id]]);
  });

  it.each([
    ["a stranger", "Bearer stranger", body("a@b.co"), 404, "not_found"],
    ["no token", undefined, body("a@b.co"), 404, "not_found"],
    ["a token of another scheme", "Basic owner", body("a@b.co"), 404, "not_found"],
    ["four addresses", "Bearer owner", body("a@b.co,b@b.co,c@b.co,d@b.co"), 400, "too_many_recipients"],
    ["a bad address", "Bearer owner", body("a@b"), 400, "invalid_email"],
    ["a line break", "Bearer owner", body("a@b.co\r\nBcc: x@y.co"), 400, "invalid_email"],
    ["a body over the limit", "Bearer owner", null, 413, "too_large"],
  ])("%s gets its code and nothing is sent", async (_name, auth, text, status, error) => {
    const { d, sent } = deps();
    expect(await answerReportRequest(d, auth, text, live)).toEqual({ status, body: { error } });
    expect(sent).toEqual([]);
  });

  it("answers not_configured without a relay, before reading anything", async () => {
    const { d, sent, loads } = deps({ relay: () => null });
    expect(await answerReportRequest(d, "Bearer owner", body("a@b.co"), live)).toEqual({ status: 503, body: { error: "not_configured" } });
    expect(sent).toEqual([]);
    expect(loads).toEqual([]);
  });

  it("passes the backend's rate limit on", async () => {
    const { d, sent } = deps({ loadClass: async () => "rate_limited" });
    expect(await answerReportRequest(d, "Bearer owner", body("a@b.co"), live)).toEqual({ status: 429, body: { error: "rate_limited" } });
    expect(sent).toEqual([]);
  });

  it("logs a relay failure without the settings' secrets and answers outside the form's codes", async () => {
    const secret = { ...relay, user: "reports", password: "hunter2-secret" };
    const { d, logged } = deps({
      relay: () => secret,
      send: async () => {
        throw Object.assign(new Error("Invalid login: 535 5.7.8 rejected"), { code: "EAUTH", responseCode: 535 });
      },
    });
    expect(await answerReportRequest(d, "Bearer owner", body("a@b.co"), live)).toEqual({ status: 502, body: { error: "send_failed" } });
    expect(logged.join("\n")).toContain("EAUTH");
    expect(logged.join("\n")).not.toContain("hunter2-secret");
  });
});

describe("reportMailHandler: no mail goes out after the gateway's answer", () => {
  let server: Server | null = null;
  afterEach(() => new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve())));

  /** The handler on a loopback port, with a relay that never finishes until the send is stopped. */
  async function serveWithStalledRelay(answerWithinMs: number) {
    let sending: ((signal: AbortSignal) => void) | null = null;
    const started = new Promise<AbortSignal>((resolve) => (sending = resolve));
    const { d, logged } = deps({
      answerWithinMs,
      send: (_relay, _to, _mail, signal) => {
        sending!(signal);
        return new Promise((_resolve, reject) => signal.addEventListener("abort", () => reject(new Error("stopped"))));
      },
    });
    server = createServer(reportMailHandler(d));
    await new Promise<void>((resolve) => server!.listen(0, "127.0.0.1", resolve));
    const post = request({
      host: "127.0.0.1",
      port: (server.address() as AddressInfo).port,
      method: "POST",
      path: "/api/send-report",
      headers: { Authorization: "Bearer owner", "Content-Type": "application/json" },
    });
    const answered = new Promise<{ status: number; text: string }>((resolve, reject) => {
      post.on("response", (res) => {
        let text = "";
        res.on("data", (chunk) => (text += String(chunk)));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, text }));
      });
      post.on("error", reject);
    });
    post.end(body("a@b.co"));
    return { started, answered, post, logged };
  }

  it("stops a send that outlasts the request's time and answers send_failed", async () => {
    const { started, answered, logged } = await serveWithStalledRelay(300);
    const signal = await started;
    expect(await answered).toEqual({ status: 502, text: JSON.stringify({ error: "send_failed" }) });
    expect(signal.aborted).toBe(true);
    expect(logged.join("\n")).toContain("it took over 300 ms");
  });

  it("stops the send when the gateway closes the connection first", async () => {
    const { started, answered, post, logged } = await serveWithStalledRelay(50_000);
    const signal = await started;
    answered.catch(() => undefined);
    post.destroy();
    await expect.poll(() => signal.aborted, { timeout: 10_000 }).toBe(true);
    await expect.poll(() => logged.join("\n"), { timeout: 10_000 }).toContain("the gateway gave up on it");
  });
});

describe("composeReportMail", () => {
  it("escapes what the class holds and writes times in the teacher's zone", () => {
    const mail = composeReportMail(session, questions, "Europe/Berlin");
    expect(mail.text).toContain("Tuesday, 3 March 2026, 14:05 – 14:50 (Europe/Berlin)");
    expect(mail.text).toContain("2 questions, 1 answered, 4 votes, 1 hidden");
    expect(mail.html).toContain("Biology &lt;b&gt;&amp; co&lt;/b&gt; (code ABC-234)");
    expect(mail.html).not.toContain("<b>&");
    expect(mail.filename).toBe("Tavrolin report 2026-03-03 14.05 ABC-234.pdf");
    expect(new TextDecoder().decode(mail.pdf.slice(0, 5))).toBe("%PDF-");
  });

  it("keeps a title's line breaks out of the subject and the text", () => {
    const mail = composeReportMail({ ...session, title: "Maths\r\nBcc: x@y.z" }, [], "UTC");
    expect(mail.subject).not.toMatch(/[\r\n]/);
    expect(mail.text).toContain("Maths Bcc: x@y.z (code ABC-234)");
  });
});
