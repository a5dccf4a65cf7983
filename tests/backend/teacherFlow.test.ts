// The teacher's whole conversation with the backend through the gateway, as the front end makes it:
// sign-in, resume, the class's questions, status updates, every procedure and its main refusals,
// ending the class and the past-classes queries.

import { afterAll, describe, expect, it } from "vitest";
import { closeAllClients, ok, refusal, signedIn, skipMessage, testBackend } from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

const questionColumns = "id, session_id, body, status, votes_count, created_at, answered_at";

interface SessionRow {
  id: string;
  code: string;
  title: string | null;
  status: string;
  created_at: string;
  closed_at: string | null;
  expires_at: string;
}
interface QuestionRow {
  id: string;
  status: string;
  votes_count: number;
  answered_at: string | null;
  created_at: string;
  body: string;
}
interface PollRow {
  id: string;
  status: string;
  question: string;
  options: string[];
  counts: number[];
  total: number;
}

describe.skipIf(!backend)("teacher flow through the gateway", () => {
  const at = backend!;
  afterAll(closeAllClients);

  it("starts, runs and ends a class with every procedure and the table queries of the front end", async () => {
    const teacher = await signedIn(at);
    const session = await ok<SessionRow>(teacher.rpc("create_session", { p_title: null }), "create_session");
    expect(session).toMatchObject({ title: null, status: "active", closed_at: null });
    expect(session.code).toMatch(/^[A-Z2-9]{6}$/);
    expect(new Date(session.expires_at).getTime()).toBeGreaterThan(Date.now());

    // Resume query: the newest active class that has not expired.
    const resumed = await ok<SessionRow | null>(
      teacher.from("sessions").select("*").eq("status", "active").gt("expires_at", new Date().toISOString())
        .order("created_at", { ascending: false }).limit(1).maybeSingle(),
      "resume query",
    );
    expect(resumed).toEqual(session);

    // Students ask; the teacher reads the newest 500 with the question columns.
    const student = await signedIn(at);
    await ok(student.rpc("join_session", { p_code: session.code }), "join_session");
    const first = await ok<QuestionRow>(student.rpc("ask_question", { p_session_id: session.id, p_body: "What is a prime number?" }), "ask");
    const second = await ok<QuestionRow>(student.rpc("ask_question", { p_session_id: session.id, p_body: "Why is the sky blue?" }), "ask");
    const rows = await ok<QuestionRow[]>(
      teacher.from("questions").select(questionColumns).eq("session_id", session.id).order("created_at", { ascending: false }).limit(500),
      "questions",
    );
    expect(rows.map((r) => r.id)).toEqual([second.id, first.id]);
    expect(Object.keys(rows[0]).sort()).toEqual(questionColumns.split(", ").sort());

    // Status update without a body back; the database keeps answered_at.
    const update = await teacher.from("questions").update({ status: "answered" }).eq("id", first.id);
    expect(update).toMatchObject({ error: null, status: 204, data: null });
    const [answered] = await ok<QuestionRow[]>(teacher.from("questions").select(questionColumns).eq("id", first.id), "read back");
    expect(answered.status).toBe("answered");
    expect(answered.answered_at).not.toBeNull();
    // With .select() the updated rows come back (Prefer: return=representation).
    expect(await ok(teacher.from("questions").update({ status: "answered" }).eq("id", second.id).select("id,status"), "update with select")).toEqual([
      { id: second.id, status: "answered" },
    ]);
    await ok(teacher.from("questions").update({ status: "active" }).eq("id", first.id), "reopen");
    const [reopened] = await ok<QuestionRow[]>(teacher.from("questions").select("status,answered_at").eq("id", first.id), "read back");
    expect(reopened).toEqual({ status: "active", answered_at: null });
    expect((await teacher.from("questions").update({ status: "hidden" }).eq("id", first.id)).error?.message).toBe("FORBIDDEN");
    expect((await teacher.from("questions").update({ body: "rewritten" }).eq("id", first.id)).error?.message).toBe("FORBIDDEN");

    // Polls.
    expect(await ok(teacher.rpc("get_session_poll", { p_session_id: session.id }), "get_session_poll")).toEqual({ poll: null });
    expect(await refusal(teacher.rpc("create_poll", { p_session_id: session.id, p_question: "Ready?", p_options: ["Yes"] }))).toBe("POLL_OPTIONS_COUNT");
    expect(await refusal(teacher.rpc("create_poll", { p_session_id: session.id, p_question: " ", p_options: ["Yes", "No"] }))).toBe("POLL_QUESTION_EMPTY");
    const poll = await ok<PollRow>(
      teacher.rpc("create_poll", { p_session_id: session.id, p_question: "Ready?", p_options: ["Yes", "No", "Not yet"] }),
      "create_poll",
    );
    expect(poll).toMatchObject({ status: "open", question: "Ready?", options: ["Yes", "No", "Not yet"], counts: [0, 0, 0], total: 0 });
    expect(await ok(teacher.rpc("get_session_poll", { p_session_id: session.id }), "get_session_poll")).toEqual({ poll });
    const closed = await ok<PollRow>(teacher.rpc("close_poll", { p_poll_id: poll.id }), "close_poll");
    expect(closed).toMatchObject({ id: poll.id, status: "closed" });
    expect(await refusal(teacher.rpc("close_poll", { p_poll_id: "00000000-0000-4000-8000-000000000000" }))).toBe("POLL_NOT_FOUND");

    // Reactions and the phone remote.
    await ok(student.rpc("react_to_question", { p_question_id: second.id, p_reaction: "wow" }), "react");
    expect(await ok(teacher.rpc("get_question_reactions", { p_session_id: session.id }), "reactions")).toEqual({
      reactions: { [second.id]: { wow: 1 } },
    });
    const token = await ok<string>(teacher.rpc("create_remote_token", { p_session_id: session.id }), "create_remote_token");
    expect(token).toMatch(/^[0-9a-f]{32}$/);
    const newer = await ok<string>(teacher.rpc("create_remote_token", { p_session_id: session.id }), "create_remote_token");
    expect(await refusal(student.rpc("send_remote_command", { p_token: token, p_command: "up" }))).toBe("REMOTE_NOT_FOUND");
    await ok(student.rpc("send_remote_command", { p_token: newer, p_command: "up" }), "send_remote_command");

    // Ending the class.
    const ended = await ok<SessionRow>(teacher.rpc("end_session", { p_session_id: session.id }), "end_session");
    expect(ended).toMatchObject({ id: session.id, status: "closed" });
    expect(ended.closed_at).not.toBeNull();
    expect(await refusal(teacher.rpc("create_poll", { p_session_id: session.id, p_question: "Again?", p_options: ["a", "b"] }))).toBe("SESSION_CLOSED");
    expect(await refusal(teacher.rpc("create_remote_token", { p_session_id: session.id }))).toBe("SESSION_CLOSED");
    expect(await refusal(student.rpc("ask_question", { p_session_id: session.id, p_body: "Too late?" }))).toBe("SESSION_CLOSED");
    const noActive = await ok(
      teacher.from("sessions").select("*").eq("status", "active").gt("expires_at", new Date().toISOString())
        .order("created_at", { ascending: false }).limit(1).maybeSingle(),
      "resume query after the end",
    );
    expect(noActive).toBeNull();
  });

  it("lists past classes and counts their questions with the in filter", async () => {
    const teacher = await signedIn(at);
    const student = await signedIn(at);
    const classes: SessionRow[] = [];
    for (let i = 0; i < 2; i += 1) {
      const s = await ok<SessionRow>(teacher.rpc("create_session", { p_title: null }), "create_session");
      await ok(student.rpc("join_session", { p_code: s.code }), "join");
      await ok(student.rpc("ask_question", { p_session_id: s.id, p_body: `Question number ${i + 1}?` }), "ask");
      await ok(teacher.rpc("end_session", { p_session_id: s.id }), "end");
      classes.push(s);
    }
    const past = await ok<SessionRow[]>(
      teacher.from("sessions").select("*").eq("status", "closed").order("created_at", { ascending: false }).limit(100),
      "past classes",
    );
    expect(past.map((s) => s.id)).toEqual([classes[1].id, classes[0].id]);
    // An id with a comma is quoted by the client and simply matches nothing.
    const counts = await ok<{ session_id: string; status: string; votes_count: number }[]>(
      teacher.from("questions").select("session_id, status, votes_count").in("session_id", [...past.map((s) => s.id)]),
      "questions of past classes",
    );
    expect(counts.map((r) => r.session_id).sort()).toEqual(classes.map((s) => s.id).sort());
    expect(counts[0]).toEqual({ session_id: expect.any(String), status: "active", votes_count: 0 });
    const odd = await teacher.from("questions").select("session_id").in("session_id", [classes[0].id, "has,comma"]);
    expect(odd.status).toBe(400); // not a uuid: the database refuses the value, nothing is read
    const none = await ok(teacher.from("questions").select("session_id").in("session_id", []), "empty in list");
    expect(none).toEqual([]);
  });
});
