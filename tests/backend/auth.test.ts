// Sign-in through the gateway with the unmodified client: anonymous sign-up, the stored session's
// check, refresh with rotation, local sign-out, and refused credentials.

import { afterAll, describe, expect, it } from "vitest";
import { accessToken, closeAllClients, device, ok, raw, signedIn, skipMessage, testBackend } from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

describe.skipIf(!backend)("gateway sign-in", () => {
  const at = backend!;
  afterAll(closeAllClients);

  it("an anonymous sign-up answers a session the client keeps, and getUser confirms it", async () => {
    const client = device(at);
    const data = await ok<{ session: { access_token: string; refresh_token: string; expires_in: number; expires_at: number; user: { id: string } } }>(
      client.auth.signInAnonymously(),
      "sign-in",
    );
    expect(data.session.expires_in).toBe(3600);
    expect(Math.abs(data.session.expires_at - (Date.now() / 1000 + 3600))).toBeLessThan(60);
    expect(data.session.user).toMatchObject({ aud: "authenticated", role: "authenticated", is_anonymous: true });
    const claims = JSON.parse(Buffer.from(data.session.access_token.split(".")[1], "base64url").toString());
    expect(claims).toMatchObject({ sub: data.session.user.id, role: "authenticated", exp: data.session.expires_at, is_anonymous: true });
    expect(claims.session_id).toMatch(/^[0-9a-f-]{36}$/);
    const user = await ok<{ user: { id: string } }>(client.auth.getUser(), "getUser");
    expect(user.user.id).toBe(data.session.user.id);
  });

  it("a refresh rotates the refresh token: the new one works, the used one is refused", async () => {
    const client = await signedIn(at);
    const before = (await client.auth.getSession()).data.session!;
    const refreshed = await ok<{ session: { refresh_token: string; access_token: string; user: { id: string } } }>(
      client.auth.refreshSession(),
      "refresh",
    );
    expect(refreshed.session.refresh_token).not.toBe(before.refresh_token);
    expect(refreshed.session.user.id).toBe(before.user.id);
    await ok(client.auth.getUser(), "getUser with the refreshed token");

    const reuse = await raw(at, "/auth/v1/token?grant_type=refresh_token", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ refresh_token: before.refresh_token }),
    });
    expect(reuse.status).toBe(400);
    expect(reuse.json()).toMatchObject({ code: "refresh_token_already_used" });
    const unknown = await raw(at, "/auth/v1/token?grant_type=refresh_token", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ refresh_token: "never-issued" }),
    });
    expect(unknown.status).toBe(400);
    expect(unknown.json()).toMatchObject({ code: "refresh_token_not_found" });
  });

  it("a local sign-out ends the session on the server: its refresh token and getUser are refused", async () => {
    const client = await signedIn(at);
    const session = (await client.auth.getSession()).data.session!;
    const { error } = await client.auth.signOut({ scope: "local" });
    expect(error).toBeNull();
    expect((await client.auth.getSession()).data.session).toBeNull();

    const user = await raw(at, "/auth/v1/user", { headers: { authorization: `Bearer ${session.access_token}` } });
    expect(user.status).toBe(403);
    expect(user.json()).toMatchObject({ code: "session_not_found" });
    const refresh = await raw(at, "/auth/v1/token?grant_type=refresh_token", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ refresh_token: session.refresh_token }),
    });
    expect(refresh.status).toBe(400);
  });

  it("getUser with a forged or malformed token answers 401 or 403, which the model treats as refused", async () => {
    const client = await signedIn(at);
    const token = await accessToken(client);
    const [header, payload] = token.split(".");
    const claims = JSON.parse(Buffer.from(payload, "base64url").toString());
    const forgedPayload = Buffer.from(JSON.stringify({ ...claims, sub: "00000000-0000-4000-8000-000000000000" })).toString("base64url");
    const cases: [string, string, number][] = [
      ["not a JWT", "not-a-jwt", 401],
      ["payload changed under the old signature", `${header}.${forgedPayload}.${token.split(".")[2]}`, 401],
      ["alg none", `${Buffer.from('{"alg":"none","typ":"JWT"}').toString("base64url")}.${payload}.`, 401],
      ["the publishable key as a user token", at.key, 403],
    ];
    for (const [name, bad, status] of cases) {
      const { error } = await client.auth.getUser(bad);
      expect(error?.status, name).toBe(status);
    }
  });

  it("refuses requests without the right API key and sign-ups with credentials", async () => {
    const cases: [string, Record<string, string>, number][] = [
      ["no key", { apikey: "" }, 401],
      ["a wrong key", { apikey: "sb_publishable_notTheKeyOfThisBackend0000000" }, 401],
    ];
    for (const [name, headers, status] of cases) {
      const signup = await raw(at, "/auth/v1/signup", { method: "POST", headers: { "content-type": "application/json", ...headers }, body: "{}" });
      expect(signup.status, name).toBe(status);
      const rest = await raw(at, "/rest/v1/sessions?select=*", { headers });
      expect(rest.status, name).toBe(status);
    }
    const withEmail = await raw(at, "/auth/v1/signup", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: "a@b.c", password: "secret123" }),
    });
    expect(withEmail.status).toBe(422);
    const broken = await raw(at, "/auth/v1/signup", { method: "POST", headers: { "content-type": "application/json" }, body: "{not json" });
    expect(broken.status).toBe(400);
    expect(broken.json()).toMatchObject({ code: "bad_json" });
    expect(broken.headers.get("x-supabase-api-version")).toBe("2024-01-01");
  });
});
