// Every bad input answers a clear 4xx and changes nothing.

import { createHmac } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { accessToken, closeAllClients, ok, raw, signedIn, skipMessage, testBackend } from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

function jwtSecret(): string | null {
  const dir = process.env.TV_BACKEND_DIR;
  const file = dir ? join(dir, "keys.json") : "";
  return file && existsSync(file) ? JSON.parse(readFileSync(file, "utf8")).jwt_secret : null;
}

function sign(claims: object, secret: string): string {
  const part = (v: object) => Buffer.from(JSON.stringify(v)).toString("base64url");
  const input = `${part({ alg: "HS256", typ: "JWT" })}.${part(claims)}`;
  return `${input}.${createHmac("sha256", secret).update(input).digest("base64url")}`;
}

describe.skipIf(!backend)("bad input at the gateway", () => {
  const at = backend!;
  let token = "";
  let sessionId = "";
  let questionId = "";
  let owner: Awaited<ReturnType<typeof signedIn>>;

  beforeAll(async () => {
    owner = await signedIn(at);
    const session = await ok<{ id: string; code: string }>(owner.rpc("create_session", { p_title: null }), "create_session");
    const student = await signedIn(at);
    await ok(student.rpc("join_session", { p_code: session.code }), "join");
    questionId = (await ok<{ id: string }>(student.rpc("ask_question", { p_session_id: session.id, p_body: "Is this safe?" }), "ask")).id;
    sessionId = session.id;
    token = await accessToken(owner);
  });
  afterAll(closeAllClients);

  const asOwner = (extra: Record<string, string> = {}) => ({ authorization: `Bearer ${token}`, ...extra });
  const json = { "content-type": "application/json" };

  it("answers each malformed request with a 4xx in the error shape", async () => {
    const cases: [string, string, { method?: string; headers?: Record<string, string>; body?: string }, number][] = [
      ["unknown table", "/rest/v1/teachers?select=*", {}, 404],
      ["private table", "/rest/v1/session_owners?select=*", {}, 404],
      ["unknown column", "/rest/v1/questions?select=id,owner", {}, 400],
      ["unknown filter column", "/rest/v1/questions?owner=eq.1", {}, 400],
      ["unknown operator", "/rest/v1/questions?id=like.*", {}, 400],
      ["select with a function", "/rest/v1/questions?select=count(*)", {}, 400],
      ["select with a cast", "/rest/v1/questions?select=body::int", {}, 400],
      ["identifier injection", `/rest/v1/questions?${encodeURIComponent('id" = id; DROP TABLE questions; --')}=eq.1`, {}, 400],
      ["order injection", "/rest/v1/questions?order=created_at;DELETE", {}, 400],
      ["limit injection", "/rest/v1/questions?limit=1;DELETE", {}, 400],
      ["value that is no uuid", "/rest/v1/questions?id=eq.1%27%20OR%20%271%27=%271", {}, 400],
      ["broken escape", "/rest/v1/questions?id=eq.%zz", {}, 400],
      ["malformed JSON", `/rest/v1/questions?id=eq.${"00000000-0000-4000-8000-000000000000"}`, { method: "PATCH", headers: json, body: "{status:" }, 400],
      ["update of an unknown column", "/rest/v1/questions?id=eq.00000000-0000-4000-8000-000000000000", { method: "PATCH", headers: json, body: '{"owner":"x"}' }, 400],
      ["empty update", "/rest/v1/questions?id=eq.00000000-0000-4000-8000-000000000000", { method: "PATCH", headers: json, body: "{}" }, 400],
      ["unknown procedure", "/rest/v1/rpc/drop_everything", { method: "POST", headers: json, body: "{}" }, 404],
      ["private procedure", "/rest/v1/rpc/close_session", { method: "POST", headers: json, body: "{}" }, 404],
      ["unknown argument", "/rest/v1/rpc/end_session", { method: "POST", headers: json, body: '{"p_session_id":null,"p_force":true}' }, 404],
      ["deeply nested arguments", "/rest/v1/rpc/end_session", { method: "POST", headers: json, body: `{"p_session_id":${"[".repeat(5000)}${"]".repeat(5000)}}` }, 400],
      ["arguments not an object", "/rest/v1/rpc/end_session", { method: "POST", headers: json, body: "[1]" }, 400],
      ["delete", "/rest/v1/questions?id=eq.00000000-0000-4000-8000-000000000000", { method: "DELETE" }, 405],
      ["another schema", "/rest/v1/questions?select=id", { headers: { "accept-profile": "private" } }, 406],
      ["body over the limit", "/rest/v1/rpc/ask_question", { method: "POST", headers: json, body: JSON.stringify({ p_session_id: sessionId, p_body: "x".repeat(200_000) }) }, 413],
    ];
    for (const [name, path, init, status] of cases) {
      const answer = await raw(at, path, { ...init, headers: asOwner(init.headers) });
      expect(answer.status, name).toBe(status);
      expect(answer.json(), name).toMatchObject({ message: expect.any(String) });
    }
    // Nothing above changed the class or its question.
    const [row] = await ok<{ status: string; body: string }[]>(owner.from("questions").select("status,body").eq("id", questionId), "read back");
    expect(row).toEqual({ status: "active", body: "Is this safe?" });
    expect((await ok<unknown[]>(owner.from("sessions").select("id").eq("id", sessionId), "read back")).length).toBe(1);
  });

  it("refuses forged, expired and wrongly keyed credentials on tables and procedures", async () => {
    const [header, payload, signature] = token.split(".");
    const claims = JSON.parse(Buffer.from(payload, "base64url").toString());
    const other = Buffer.from(JSON.stringify({ ...claims, role: "service_role" })).toString("base64url");
    const cases: [string, Record<string, string>][] = [
      ["forged role", { authorization: `Bearer ${header}.${other}.${signature}` }],
      ["garbage token", { authorization: "Bearer abc.def.ghi" }],
      ["not bearer", { authorization: `Token ${token}` }],
      ["wrong apikey", { apikey: "sb_publishable_wrongwrongwrongwrongwrongwrong0", authorization: `Bearer ${token}` }],
    ];
    const secret = jwtSecret();
    if (secret) {
      cases.push(["expired", { authorization: `Bearer ${sign({ ...claims, exp: Math.floor(Date.now() / 1000) - 5 }, secret)}` }]);
      cases.push(["unknown role", { authorization: `Bearer ${sign({ ...claims, role: "postgres" }, secret)}` }]);
    }
    for (const [name, headers] of cases) {
      const read = await raw(at, "/rest/v1/sessions?select=*", { headers });
      expect(read.status, name).toBe(401);
      if (name !== "wrong apikey") expect(((await read.json()) as { message?: string }).message, name).toBe("NOT_AUTHENTICATED");
      const end = await raw(at, "/rest/v1/rpc/end_session", { method: "POST", headers: { ...json, ...headers }, body: JSON.stringify({ p_session_id: sessionId }) });
      expect(end.status, name).toBe(401);
    }
    const [session] = await ok<{ status: string }[]>(owner.from("sessions").select("status").eq("id", sessionId), "read back");
    expect(session.status).toBe("active");
  });

  it("answers CORS preflights for the pages' origins and refuses others", async () => {
    const allowed = await raw(at, "/rest/v1/questions", {
      method: "OPTIONS",
      headers: { origin: "http://127.0.0.1:5173", "access-control-request-method": "PATCH", "access-control-request-headers": "apikey,authorization,content-type" },
    });
    expect(allowed.status).toBe(204);
    expect(allowed.headers.get("access-control-allow-origin")).toBe("http://127.0.0.1:5173");
    expect(allowed.headers.get("access-control-allow-headers")).toContain("x-client-info");
    expect(allowed.headers.get("access-control-expose-headers")).toContain("X-Supabase-Api-Version");
    const refused = await raw(at, "/rest/v1/questions", { method: "OPTIONS", headers: { origin: "https://evil.example" } });
    expect(refused.status).toBe(403);
    expect(refused.headers.get("access-control-allow-origin")).toBeNull();
    const simple = await raw(at, "/rest/v1/sessions?select=id", { headers: asOwner({ origin: "https://evil.example" }) });
    expect(simple.status).toBe(403);
  });
});
