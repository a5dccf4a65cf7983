// Restarts under live clients: the gateway going away and coming back, and PostgreSQL restarting
// under the gateway. Clients reconnect by themselves and nothing committed is lost.

import { afterAll, describe, expect, it } from "vitest";
import {
  ownsTestBackend,
  closeAllClients,
  eventually,
  ok,
  restartPostgres,
  signedIn,
  skipMessage,
  startBackend,
  stopGateway,
  subscribed,
  testBackend,
} from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);
else if (!ownsTestBackend()) console.warn("restart tests skipped: TV_BACKEND_DIR and TV_PG_PORT name no test backend to restart");

describe.skipIf(!backend || !ownsTestBackend())("restarts under live clients", () => {
  const at = backend!;
  afterAll(async () => {
    await closeAllClients();
    await startBackend(); // leave the backend running for the files after this one
  });

  async function liveClass() {
    const teacher = await signedIn(at);
    const session = await ok<{ id: string; code: string }>(teacher.rpc("create_session", { p_title: null }), "create_session");
    const student = await signedIn(at);
    await ok(student.rpc("join_session", { p_code: session.code }), "join");
    const side = await subscribed(at, teacher, `session:${session.id}`);
    return { teacher, student, session, side };
  }

  it("after a gateway restart the channel rejoins by itself and broadcasts flow again", async () => {
    const { teacher, student, session, side } = await liveClass();
    await stopGateway();
    await eventually("the channel to notice", () => (side.statuses.includes("CHANNEL_ERROR") ? true : undefined));
    await startBackend();
    await eventually("the rejoin", () => (side.statuses.lastIndexOf("SUBSCRIBED") > side.statuses.indexOf("CHANNEL_ERROR") ? true : undefined), 30_000);
    const question = await ok<{ id: string }>(student.rpc("ask_question", { p_session_id: session.id, p_body: "Back again?" }), "ask");
    await eventually("the broadcast after the restart", () => side.received.find((m) => m.payload.id === question.id));
    // The sign-in survived too: the same teacher still reads their class.
    expect(await ok(teacher.from("sessions").select("id").eq("id", session.id), "read")).toEqual([{ id: session.id }]);
  });

  it("after a PostgreSQL restart requests work again and channels rejoin to catch up", async () => {
    const { teacher, student, session, side } = await liveClass();
    const joins = side.statuses.filter((s) => s === "SUBSCRIBED").length;
    await restartPostgres();
    // The gateway tells joined channels that broadcasts may have been missed; they rejoin.
    await eventually("the rejoin after the database came back", () =>
      side.statuses.filter((s) => s === "SUBSCRIBED").length > joins ? true : undefined, 30_000);
    const question = await ok<{ id: string }>(student.rpc("ask_question", { p_session_id: session.id, p_body: "Database back?" }), "ask");
    await eventually("the broadcast after the database restart", () => side.received.find((m) => m.payload.id === question.id));
    const rows = await ok<{ id: string }[]>(teacher.from("questions").select("id").eq("session_id", session.id), "read");
    expect(rows).toEqual([{ id: question.id }]);
  });
});
