// Private broadcast channels through the gateway: who may join, who receives what after a change
// commits, token updates, and sockets that misbehave.

import { createClient } from "@supabase/supabase-js";
import { afterAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { mergeRow, type RowMap } from "../../web/lib/useLiveQuestions";
import {
  closeAllClients,
  eventually,
  framesOf,
  listen,
  ok,
  rawSocket,
  signedIn,
  skipMessage,
  sleep,
  subscribed,
  testBackend,
} from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

describe.skipIf(!backend)("realtime through the gateway", () => {
  const at = backend!;
  afterAll(closeAllClients);

  async function classWithStudent() {
    const teacher = await signedIn(at);
    const session = await ok<{ id: string; code: string }>(teacher.rpc("create_session", { p_title: null }), "create_session");
    const student = await signedIn(at);
    await ok(student.rpc("join_session", { p_code: session.code }), "join");
    return { teacher, student, session };
  }

  it("the owner and a participant receive the class's broadcasts; another user's join is refused", async () => {
    const { teacher, student, session } = await classWithStudent();
    const topic = `session:${session.id}`;
    const ownerSide = await subscribed(at, teacher, topic);
    const studentSide = await subscribed(at, student, topic);
    const stranger = await signedIn(at);
    const strangerSide = await listen(stranger, topic);
    const remoteByStudent = await listen(student, `remote:${session.id}`);
    await eventually("the stranger's refusal", () => (strangerSide.statuses.includes("CHANNEL_ERROR") ? true : undefined));
    expect(strangerSide.errors[0]).toContain("Unauthorized");
    await eventually("the student's refusal on the remote topic", () => (remoteByStudent.statuses.includes("CHANNEL_ERROR") ? true : undefined));

    const question = await ok<{ id: string }>(student.rpc("ask_question", { p_session_id: session.id, p_body: "Does this arrive?" }), "ask");
    for (const side of [ownerSide, studentSide]) {
      const got = await eventually("question_upserted", () => side.received.find((m) => m.event === "question_upserted"));
      expect(got.payload).toMatchObject({ id: question.id, body: "Does this arrive?", votes_count: 0, status: "active" });
    }
    await ok(teacher.from("questions").update({ status: "answered" }).eq("id", question.id), "answer");
    await eventually("the answered row", () =>
      studentSide.received.find((m) => m.event === "question_upserted" && m.payload.status === "answered"),
    );
    await ok(teacher.rpc("end_session", { p_session_id: session.id }), "end_session");
    await eventually("session_closed", () => studentSide.received.find((m) => m.event === "session_closed"));
    expect(strangerSide.received).toEqual([]);
  });

  it.skipIf(!backend?.secretKey)("a question the operator hides reaches a student's socket without its body, and leaves the teacher's list", async () => {
    const { teacher, student, session } = await classWithStudent();
    const topic = `session:${session.id}`;
    const ownerSide = await subscribed(at, teacher, topic);
    const studentSide = await subscribed(at, student, topic);
    const body = "Who wrote this rude question?";
    const question = await ok<{ id: string }>(student.rpc("ask_question", { p_session_id: session.id, p_body: body }), "ask");
    const operator = createClient(at.url, at.secretKey!, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket as never },
    });
    await ok(operator.from("questions").update({ status: "hidden" }).eq("id", question.id), "hide as the operator");

    const isHidden = (m: { event: string; payload: Record<string, unknown> }) => m.event === "question_upserted" && m.payload.status === "hidden";
    for (const side of [studentSide, ownerSide]) {
      const hidden = await eventually("the hidden row's broadcast", () => side.received.find(isHidden));
      expect(hidden.payload).toMatchObject({ id: question.id, status: "hidden" });
      expect(hidden.payload).not.toHaveProperty("body");
    }
    expect(JSON.stringify(studentSide.received.filter(isHidden))).not.toContain(body);

    // The feeds of both sides applied to what arrived: the student's drops the row, the teacher's keeps it hidden.
    const feed = (side: typeof ownerSide, keepHidden: boolean) =>
      side.received.filter((m) => m.event === "question_upserted").reduce<RowMap>((map, m) => mergeRow(map, m.payload, keepHidden), new Map());
    expect(feed(studentSide, false).has(question.id)).toBe(false);
    expect(feed(ownerSide, true).get(question.id)).toMatchObject({ body, status: "hidden" });
  });

  it("a phone-remote command reaches only the owner's remote channel, and a change that fails reaches nobody", async () => {
    const { teacher, student, session } = await classWithStudent();
    const remote = await subscribed(at, teacher, `remote:${session.id}`);
    const classSide = await subscribed(at, student, `session:${session.id}`);
    const token = await ok<string>(teacher.rpc("create_remote_token", { p_session_id: session.id }), "create_remote_token");
    const phone = await signedIn(at);
    await ok(phone.rpc("send_remote_command", { p_token: token, p_command: "down" }), "send_remote_command");
    const got = await eventually("remote_command", () => remote.received.find((m) => m.event === "remote_command"));
    expect(got.payload).toMatchObject({ command: "down" });
    const { error } = await student.rpc("ask_question", { p_session_id: session.id, p_body: "x".repeat(600) });
    expect(error?.message).toBe("QUESTION_TOO_LONG");
    await sleep(300);
    expect(classSide.received.filter((m) => m.event === "question_upserted")).toEqual([]);
  });

  it("an access-token update keeps the channel; signing out (the key as token) ends it", async () => {
    const { teacher, student, session } = await classWithStudent();
    const side = await subscribed(at, student, `session:${session.id}`);
    await ok(student.auth.refreshSession(), "refresh"); // the client sends access_token with the new token
    await sleep(200);
    await ok(student.rpc("ask_question", { p_session_id: session.id, p_body: "Still listening?" }), "ask");
    await eventually("a broadcast after the token update", () => side.received.find((m) => m.event === "question_upserted"));
    await student.realtime.setAuth(at.key);
    await eventually("the channel to error after sign-out", () => (side.statuses.includes("CHANNEL_ERROR") ? true : undefined));
    const before = side.received.length;
    await ok(teacher.rpc("create_poll", { p_session_id: session.id, p_question: "Hear this?", p_options: ["y", "n"] }), "create_poll");
    await sleep(300);
    expect(side.received.length).toBe(before);
  });

  it("a join still being checked when the token changes hands is answered, as the new user", async () => {
    const { teacher, student, session } = await classWithStudent();
    const topic = `realtime:session:${session.id}`;
    const studentToken = (await student.auth.getSession()).data.session!.access_token;
    const stranger = await signedIn(at);
    const strangerToken = (await stranger.auth.getSession()).data.session!.access_token;
    const socket = await rawSocket(at);
    const frames = framesOf(socket);
    socket.send(JSON.stringify(["1", "1", topic, "phx_join", { config: { private: true }, access_token: studentToken }]));
    socket.send(JSON.stringify(["1", "2", topic, "access_token", { access_token: strangerToken }]));
    // Either the check was still running when the token changed, and the join is refused, or it had
    // already answered (a busy gateway reads the second frame later), and the channel is then ended.
    const reply = await eventually("the join's answer", () => frames.find((f) => f[1] === "1"));
    expect(reply).toMatchObject(["1", "1", topic, "phx_reply", {}]);
    const status = (reply[4] as { status?: string } | undefined)?.status;
    if (status === "ok") {
      await eventually("the channel to end for the new user", () => frames.find((f) => f[2] === topic && f[3] === "phx_error"));
    } else {
      expect(status).toBe("error");
    }
    await ok(teacher.rpc("create_poll", { p_session_id: session.id, p_question: "Leaked?", p_options: ["y", "n"] }), "create_poll");
    await sleep(300);
    expect(frames.filter((f) => f[3] === "broadcast")).toEqual([]);
    socket.close();
  });

  it("drops a socket that sends garbage, and the others keep receiving", async () => {
    const { teacher, student, session } = await classWithStudent();
    const topic = `realtime:session:${session.id}`;
    const good = await subscribed(at, student, `session:${session.id}`);
    const token = (await teacher.auth.getSession()).data.session!.access_token;

    // A socket that answers heartbeats and joins with the array frames, then misbehaves.
    const bad = await rawSocket(at);
    const frames = framesOf(bad);
    bad.send(JSON.stringify([null, "1", "phoenix", "heartbeat", {}]));
    bad.send(JSON.stringify(["2", "2", topic, "phx_join", { config: { private: true }, access_token: token }]));
    await eventually("heartbeat and join replies", () => (frames.length >= 2 ? true : undefined));
    expect(frames[0]).toEqual([null, "1", "phoenix", "phx_reply", { status: "ok", response: {} }]);
    expect(frames[1]).toEqual(["2", "2", topic, "phx_reply", { status: "ok", response: { postgres_changes: [] } }]);
    bad.send(JSON.stringify({ topic, event: "phx_join", payload: {}, ref: "3" }));
    const closed = await eventually("the gateway to drop the socket", () => (bad.readyState === bad.CLOSED ? true : undefined));
    expect(closed).toBe(true);

    // A join with a forged token is refused with a reason.
    const forged = await rawSocket(at);
    const forgedFrames = framesOf(forged);
    forged.send(JSON.stringify(["1", "1", topic, "phx_join", { config: { private: true }, access_token: `${token}x` }]));
    await eventually("the refusal", () => (forgedFrames.length ? true : undefined));
    expect(forgedFrames[0]).toMatchObject(["1", "1", topic, "phx_reply", { status: "error", response: { reason: expect.stringContaining("Invalid token") } }]);
    forged.close();

    await ok(student.rpc("ask_question", { p_session_id: session.id, p_body: "Anyone still there?" }), "ask");
    await eventually("the well-behaved socket's broadcast", () => good.received.find((m) => m.event === "question_upserted"));
  });
});
