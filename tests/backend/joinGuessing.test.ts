// Guessing class codes through the gateway: every refused join is counted for good, since the
// refusal is answered without undoing what the call recorded.

import { afterAll, describe, expect, it } from "vitest";
import { closeAllClients, ok, refusal, signedIn, skipMessage, sleep, testBackend } from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

describe.skipIf(!backend)("failed joins through the gateway", () => {
  const at = backend!;
  afterAll(closeAllClients);

  it("locks a guesser out after ten wrong codes, with the status and code of a refusal, for seconds", async () => {
    const teacher = await signedIn(at);
    const session = await ok<{ id: string; code: string }>(teacher.rpc("create_session", { p_title: null }), "create_session");
    const guesser = await signedIn(at);
    // Each wrong code is its own request and transaction: nothing is shared but what was committed.
    const firstFailure = Date.now();
    for (let i = 0; i < 10; i++) {
      const answer = await guesser.rpc("join_session", { p_code: `ZZZZZ${"23456789AB"[i]}` });
      expect(answer.status).toBe(400);
      expect((answer.error as { message?: string } | null)?.message).toBe("SESSION_NOT_FOUND");
      expect(answer.data).toBeNull();
    }
    // The first failure is forgiven 5 seconds after it; a machine too slow to send ten in 4 seconds
    // cannot see the lockout this way.
    if (Date.now() - firstFailure < 4_000) expect(await refusal(guesser.rpc("join_session", { p_code: session.code }))).toBe("RATE_LIMITED");

    // "Try again in a few seconds" holds: tries while locked out record nothing, and one failure is
    // forgiven every 5 seconds, so the right code joins within seconds of the last wrong one.
    const lastFailure = Date.now();
    let rejoined: { id: string } | null = null;
    while (!rejoined && Date.now() - lastFailure < 30_000) {
      const answer = await guesser.rpc("join_session", { p_code: session.code });
      if (answer.error) {
        expect(answer.error.message).toBe("RATE_LIMITED");
        await sleep(250);
      } else rejoined = answer.data as { id: string };
    }
    expect(rejoined?.id).toBe(session.id);

    const student = await signedIn(at);
    const joined = await ok<{ id: string; code: string; status: string }>(student.rpc("join_session", { p_code: session.code }), "join");
    expect(joined).toMatchObject({ id: session.id, code: session.code, status: "active" });
  });
});
