// A socket that stops reading while broadcasts pour in is dropped once its queue is full; a socket
// on the same topic that keeps reading receives every broadcast.

import { afterAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { ownsTestBackend, closeAllClients, eventually, ok, rawSocket, signedIn, skipMessage, superuserSql, testBackend } from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

describe.skipIf(!backend || !ownsTestBackend())("a realtime socket that falls behind", () => {
  const at = backend!;
  afterAll(closeAllClients);

  it("is dropped without costing the others a single broadcast", { timeout: 240_000 }, async () => {
    const teacher = await signedIn(at);
    const session = await ok<{ id: string }>(teacher.rpc("create_session", { p_title: null }), "create_session");
    const token = (await teacher.auth.getSession()).data.session!.access_token;
    const topic = `realtime:session:${session.id}`;

    async function joined(): Promise<{ socket: WebSocket; count: () => number }> {
      const socket = await rawSocket(at);
      let count = 0;
      let ok = false;
      socket.on("message", (data) => {
        const [, ref, , event, payload] = JSON.parse(data.toString());
        if (event === "phx_reply" && ref === "1") ok = payload.status === "ok";
        if (event === "broadcast") count += 1;
      });
      socket.send(JSON.stringify(["1", "1", topic, "phx_join", { config: { private: true }, access_token: token }]));
      await eventually("the join", () => (ok ? true : undefined));
      return { socket, count: () => count };
    }
    const reader = await joined();
    const stalled = await joined();
    stalled.socket.pause();

    // On a busy machine the delivery takes as long as it takes; what must not happen is that it stops.
    async function everyBroadcastRead(expected: number) {
      let seen = -1;
      let progressAt = Date.now();
      await eventually(
        "every broadcast at the reading socket",
        () => {
          if (reader.count() === expected) return true;
          if (reader.count() !== seen) [seen, progressAt] = [reader.count(), Date.now()];
          if (Date.now() - progressAt > 15_000) throw new Error(`the reading socket stopped at ${seen} of ${expected} broadcasts`);
          return undefined;
        },
        150_000,
      );
    }
    // Far more than the kernel's buffers and the gateway's per-socket queue can hold, sent in
    // batches the reader has room for: a reader that a busy machine starves for a moment must not
    // fall a whole queue behind and be dropped too, while the stalled socket's backlog keeps growing.
    const total = 8000;
    const batch = 400;
    for (let sent = 0; sent < total; sent += batch) {
      await superuserSql(
        `select pg_notify('realtime', json_build_object('topic', 'session:${session.id}', 'event', 'filler',
           'payload', json_build_object('n', g, 'pad', repeat('x', 7600)), 'private', true)::text)
         from generate_series(${sent + 1}, ${sent + batch}) g`,
      );
      await everyBroadcastRead(sent + batch);
    }

    let closed = false;
    stalled.socket.on("close", () => (closed = true));
    stalled.socket.resume();
    await eventually("the stalled socket to be dropped", () => (closed ? true : undefined), 15_000);
    expect(stalled.count()).toBeLessThan(total);
    expect(reader.socket.readyState).toBe(WebSocket.OPEN);
    reader.socket.close();
  });
});
