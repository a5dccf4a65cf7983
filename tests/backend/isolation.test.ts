// Row-level isolation as the gateway runs it: every request is the caller's own, so a second teacher
// sees nothing of the first, and students neither change statuses nor learn who asked.

import { afterAll, describe, expect, it } from "vitest";
import { closeAllClients, ok, raw, refusal, signedIn, skipMessage, testBackend } from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

describe.skipIf(!backend)("row-level isolation through the gateway", () => {
  const at = backend!;
  afterAll(closeAllClients);

  it("keeps teachers apart and students to what a participant may see", async () => {
    const first = await signedIn(at);
    const session = await ok<{ id: string; code: string }>(first.rpc("create_session", { p_title: null }), "create_session");
    const student = await signedIn(at);
    await ok(student.rpc("join_session", { p_code: session.code }), "join");
    const question = await ok<{ id: string }>(student.rpc("ask_question", { p_session_id: session.id, p_body: "Can anyone see me?" }), "ask");

    const second = await signedIn(at);
    expect(await ok(second.from("sessions").select("*"), "other teacher's sessions")).toEqual([]);
    expect(await ok(second.from("questions").select("id").eq("session_id", session.id), "other teacher's questions")).toEqual([]);
    expect(await refusal(second.rpc("end_session", { p_session_id: session.id }))).toBe("SESSION_NOT_FOUND");
    expect(await refusal(second.rpc("create_remote_token", { p_session_id: session.id }))).toBe("SESSION_NOT_FOUND");
    expect(await refusal(second.rpc("get_question_reactions", { p_session_id: session.id }))).toBe("SESSION_NOT_FOUND");
    await second.from("questions").update({ status: "answered" }).eq("id", question.id);

    // The student reads the class's questions but cannot change a status.
    expect(await ok(student.from("questions").select("id,status").eq("session_id", session.id), "student read")).toEqual([
      { id: question.id, status: "active" },
    ]);
    await student.from("questions").update({ status: "answered" }).eq("id", question.id);
    const [row] = await ok<{ status: string }[]>(first.from("questions").select("status,answered_at").eq("id", question.id), "owner read");
    expect(row).toEqual({ status: "active", answered_at: null });

    // Who asked is nowhere a client can reach.
    for (const query of ["/rest/v1/questions?select=author_id", "/rest/v1/questions?select=id&author_id=eq.x", "/rest/v1/question_authors?select=*"]) {
      const token = (await student.auth.getSession()).data.session!.access_token;
      const answer = await raw(at, query, { headers: { authorization: `Bearer ${token}` } });
      expect(answer.status, query).toBeGreaterThanOrEqual(400);
      expect(answer.status, query).toBeLessThan(500);
      expect(answer.body, query).not.toContain(question.id);
    }

    // Without a sign-in (the publishable key alone) nothing is readable.
    const anon = await raw(at, `/rest/v1/questions?select=id&session_id=eq.${session.id}`);
    expect(anon.status === 200 ? anon.json() : []).toEqual([]);
  });
});
