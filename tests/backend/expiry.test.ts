// A class that passes its expiry while the gateway keeps running must still end up among the
// teacher's past classes, closed as of its expiry, without anyone starting another class.

import { afterAll, describe, expect, it } from "vitest";
import { closeAllClients, ok, ownsTestBackend, signedIn, skipMessage, sleep, subscribed, superuserSql, testBackend } from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

interface SessionRow {
  id: string;
  status: string;
  closed_at: string | null;
  expires_at: string;
}

describe.skipIf(!backend || !ownsTestBackend())("a class that expires", () => {
  afterAll(closeAllClients);

  it("is closed by the running gateway and listed among past classes", { timeout: 60_000 }, async () => {
    const teacher = await signedIn(backend!);
    const session = await ok<SessionRow>(teacher.rpc("create_session", { p_title: null }), "create_session");
    const side = await subscribed(backend!, teacher, `session:${session.id}`);
    await superuserSql(
      `update public.sessions set created_at = now() - interval '13 hours', expires_at = now() - interval '1 hour' where id = '${session.id}'`,
    );

    let past: SessionRow[] = [];
    for (let i = 0; i < 120 && past.length === 0; i += 1) {
      await sleep(250);
      past = await ok<SessionRow[]>(
        teacher.from("sessions").select("*").eq("status", "closed").order("created_at", { ascending: false }).limit(100),
        "past classes",
      );
    }
    expect(past.map((s) => s.id)).toEqual([session.id]);
    expect(Date.parse(past[0].closed_at ?? "")).toBe(Date.parse(past[0].expires_at));
    for (let i = 0; i < 40 && !side.received.some((m) => m.event === "session_closed"); i += 1) await sleep(50);
    expect(side.received.map((m) => m.event)).toContain("session_closed");
  });
});
