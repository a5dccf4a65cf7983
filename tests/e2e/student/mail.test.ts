// The report e-mail request on the student origin, through the gateway to the mail service and a
// loopback SMTP sink: who may send, to whom, and what arrives.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signedIn } from "../../backend/gatewaySupport";
import { ScriptedStudent, closeBackendClients, sleep, stackBackend } from "../support/backend";
import { browserVariantUrl } from "../support/chromium";
import { attachmentOf, startSmtpSink, type SmtpSink } from "./smtpSink";
import { startClass, studentSiteOrigin, type ClassOfTeacher } from "./studentSupport";

const settingsPath = join(process.env.TV_BACKEND_DIR ?? "", "mail.json");
let sink: SmtpSink;
let klass: ClassOfTeacher;
let ownerToken: string;

async function tokenOf(client: { auth: { getSession(): Promise<{ data: { session: { access_token: string } | null } }> } }) {
  const { data } = await client.auth.getSession();
  return data.session!.access_token;
}

function send(token: string | null, to: string, origin = "tavrolin://localhost") {
  const headers: Record<string, string> = { "Content-Type": "application/json", Origin: origin };
  if (token !== null) headers.Authorization = `Bearer ${token}`;
  return fetch(`${studentSiteOrigin()}/api/send-report`, {
    method: "POST",
    headers,
    body: JSON.stringify({ sessionId: klass.id, to, timeZone: "Europe/Berlin" }),
  });
}

function setRelay(on: boolean) {
  if (on) writeFileSync(settingsPath, JSON.stringify({ host: "127.0.0.1", port: sink.port, security: "none", from: "Tavrolin <reports@school.example>" }));
  else rmSync(settingsPath, { force: true });
}

beforeAll(async () => {
  if (!process.env.TV_BACKEND_DIR) throw new Error("TV_BACKEND_DIR is not set; run the test through scripts/test-e2e.sh.");
  sink = await startSmtpSink();
  klass = await startClass();
  ownerToken = await tokenOf(klass.teacher);
  const student = await ScriptedStudent.join(klass.code);
  await student.ask("How do plants breathe at night?");
  await student.ask("Is the test on Friday?");
  setRelay(true);
  // Without the mail service behind the student origin every request is not_configured; the stack
  // starts it, so that is a failure of the stack.
  const probe = await send(null, "a@school.example");
  if ((await probe.json()).error === "not_configured")
    throw new Error("the mail service does not run behind the student origin; see build/e2e-<name>/backend-start.log and the backend's logs/mail.log");
});

afterAll(async () => {
  rmSync(settingsPath, { force: true });
  await sink?.stop();
  await closeBackendClients();
});

describe("POST /api/send-report", () => {
  it("mails the owner's report once to each address, with the desktop's PDF attached", async () => {
    const reply = await send(ownerToken, " head@school.example, deputy@school.example ");
    expect(reply.status).toBe(200);
    expect(reply.headers.get("access-control-allow-origin")).toBe("tavrolin://localhost");
    const [mail, ...more] = sink.messages();
    expect(more).toEqual([]);
    expect(mail.to.sort()).toEqual(["deputy@school.example", "head@school.example"]);
    expect(mail.data).toMatch(/^Subject: Class report [A-Z0-9]{3}-[A-Z0-9]{3}, /m);
    expect(mail.data).toContain("2 questions, 0 answered, 0 votes");
    const pdf = attachmentOf(mail.data, "application/pdf");
    expect(pdf?.filename).toMatch(/^Tavrolin report \d{4}-\d\d-\d\d \d\d\.\d\d [A-Z0-9-]{7}\.pdf$/);
    const dir = mkdtempSync(join(tmpdir(), "tv-mail-pdf-"));
    try {
      writeFileSync(join(dir, "r.pdf"), pdf!.bytes);
      const text = execFileSync("pdftotext", ["-layout", join(dir, "r.pdf"), "-"], { encoding: "utf8" });
      expect(text).toContain("How do plants breathe at night?");
      expect(text).toContain("Is the test on Friday?");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("refuses with the form's codes and sends nothing", async () => {
    const stranger = await tokenOf(await signedIn(stackBackend()));
    const student = await ScriptedStudent.join(klass.code);
    const studentToken = await tokenOf(student.client as never);
    const cases: Array<[string, string | null, string, number, string]> = [
      ["a stranger", stranger, "a@school.example", 404, "not_found"],
      ["a student of the class", studentToken, "a@school.example", 404, "not_found"],
      ["no token", null, "a@school.example", 404, "not_found"],
      ["four addresses", ownerToken, "a@s.example,b@s.example,c@s.example,d@s.example", 400, "too_many_recipients"],
      ["a bad address", ownerToken, "head@school", 400, "invalid_email"],
      ["a line break", ownerToken, "head@school.example\r\nBcc: all@school.example", 400, "invalid_email"],
    ];
    const before = sink.messages().length;
    for (const [name, token, to, status, error] of cases) {
      const reply = await send(token, to);
      expect([name, reply.status, await reply.json()]).toEqual([name, status, { error }]);
    }
    setRelay(false);
    try {
      const reply = await send(ownerToken, "a@school.example");
      expect([reply.status, await reply.json()]).toEqual([503, { error: "not_configured" }]);
    } finally {
      setRelay(true);
    }
    // Nothing can be waited for here: a stray message would arrive within this grace.
    await sleep(300);
    expect(sink.messages().length).toBe(before);
  });

  it("answers the desktop's origins and refuses others", async () => {
    const web = await browserVariantUrl();
    for (const origin of ["tavrolin://localhost", web]) {
      const preflight = await fetch(`${studentSiteOrigin()}/api/send-report`, {
        method: "OPTIONS",
        headers: { Origin: origin, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization, content-type" },
      });
      expect([origin, preflight.status, preflight.headers.get("access-control-allow-origin")]).toEqual([origin, 204, origin]);
    }
    const refused = await send(ownerToken, "a@school.example", "https://evil.example");
    expect(refused.status).toBe(403);
    expect(refused.headers.get("access-control-allow-origin")).toBeNull();
  });
});
