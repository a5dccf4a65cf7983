// Answers that arrive after newer news: each must leave the newer state as it is.
import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, deferred, ok, settle, type Answer, type Deferred, type FakeChannel } from "../../web/lab/testing/fakeBackend";
import type { PollRow, QuestionRow, SessionRow } from "../../web/lib/types";
import { useClassroom } from "./useClassroom";

const session: SessionRow = {
  id: "s1",
  code: "ABC234",
  title: null,
  status: "active",
  created_at: "2026-01-01T09:00:00Z",
  closed_at: null,
  expires_at: "2026-01-01T21:00:00Z",
};

function row(id: string, votes: number, status: QuestionRow["status"] = "active"): QuestionRow {
  return { id, session_id: "s1", body: `Question ${id}?`, status, votes_count: votes, created_at: "2026-01-01T09:01:00Z", answered_at: null };
}

function poll(id: string, status: PollRow["status"], counts = [0, 0]): PollRow {
  return { id, status, question: `Poll ${id}?`, options: ["Yes", "No"], counts, total: counts[0] + counts[1] };
}

let backend: FakeBackend;

beforeEach(() => {
  localStorage.clear();
  backend = new FakeBackend();
  backend.rpcAnswers.get_session_poll = () => ok({ poll: null });
  backend.rpcAnswers.get_question_reactions = () => ok({ reactions: {} });
  backend.onQuery = () => ok([row("q1", 1)]);
});

async function joined() {
  const view = renderHook(() => useClassroom(backend.client, session));
  await act(() => settle(10));
  const channel = backend.channel("session:s1");
  await act(async () => {
    channel.status("SUBSCRIBED");
    await settle(10);
  });
  return { room: () => view.result.current, channel };
}

/** Makes the procedure's next call wait until the test answers it. */
function held(name: string): Deferred<Answer> {
  const answer = deferred<Answer>();
  backend.rpcAnswers[name] = () => answer.promise;
  return answer;
}

async function step(work: () => unknown) {
  await act(async () => {
    work();
    await settle(10);
  });
}

const question = (room: ReturnType<typeof useClassroom>, id: string) => room.questions.find((q) => q.id === id);

describe("useClassroom: a late answer never undoes newer news", () => {
  it("keeps poll 2 when the answer to poll 1 arrives after poll 2 was launched", async () => {
    const { room, channel } = await joined();
    await step(() => channel.broadcast("poll_upserted", poll("p1", "open")));
    const answer = held("answer_poll");
    let pending!: Promise<string | null>;
    await step(() => (pending = room().answerPoll("p1", 1)));
    await step(() => {
      channel.broadcast("poll_upserted", poll("p1", "closed", [2, 1]));
      channel.broadcast("poll_upserted", poll("p2", "open"));
    });
    await step(() => answer.resolve(ok(poll("p1", "open", [0, 1]))));
    expect(await pending).toBeNull();
    expect(room().poll).toEqual(poll("p2", "open"));
    expect(room().marks.polls).toEqual({ p1: 1 });
  });

  it("ignores the answer to a poll that was replaced before the tap went out", async () => {
    const { room, channel } = await joined();
    await step(() => channel.broadcast("poll_upserted", poll("p1", "open")));
    const stale = room().answerPoll;
    const answer = held("answer_poll");
    await step(() => {
      channel.broadcast("poll_upserted", poll("p2", "open"));
      void stale("p1", 0);
    });
    await step(() => answer.resolve(ok(poll("p1", "open", [1, 0]))));
    expect(room().poll).toEqual(poll("p2", "open"));
  });

  it("applies the answer to a poll that nothing has changed since", async () => {
    const { room, channel } = await joined();
    await step(() => channel.broadcast("poll_upserted", poll("p1", "open")));
    const answer = held("answer_poll");
    await step(() => void room().answerPoll("p1", 0));
    await step(() => answer.resolve(ok(poll("p1", "open", [1, 0]))));
    expect(room().poll).toEqual(poll("p1", "open", [1, 0]));
  });

  it.each([
    ["poll 2 was launched", [poll("p2", "open")], poll("p2", "open")],
    ["poll 1 was closed", [poll("p1", "closed", [3, 1])], poll("p1", "closed", [3, 1])],
  ])("keeps the newer poll when a re-read of poll 1 answers after %s", async (_what, news, expected) => {
    const { room, channel } = await joined();
    await step(() => channel.broadcast("poll_upserted", poll("p1", "open")));
    const read = held("get_session_poll");
    await step(() => channel.status("CHANNEL_ERROR"));
    await step(() => channel.status("SUBSCRIBED"));
    for (const payload of news) await step(() => channel.broadcast("poll_upserted", payload));
    await step(() => read.resolve(ok({ poll: poll("p1", "open", [1, 0]) })));
    expect(room().poll).toEqual(expected);
  });

  it("takes a re-read's poll when nothing newer arrived", async () => {
    const { room, channel } = await joined();
    await step(() => channel.broadcast("poll_upserted", poll("p1", "open")));
    backend.rpcAnswers.get_session_poll = () => ok({ poll: poll("p2", "open") });
    await step(() => channel.status("SUBSCRIBED"));
    expect(room().poll).toEqual(poll("p2", "open"));
  });

  it("never lowers a vote count that a broadcast raised while the vote was on its way", async () => {
    const { room, channel } = await joined();
    const answer = held("vote_question");
    let pending!: Promise<string | null>;
    await step(() => (pending = room().vote("q1")));
    await step(() => channel.broadcast("question_upserted", row("q1", 5)));
    await step(() => answer.resolve(ok(row("q1", 2))));
    expect(await pending).toBeNull();
    expect(question(room(), "q1")?.votes_count).toBe(5);
    expect(room().marks.votes).toEqual(["q1"]);
  });

  it("shows the vote's own count when it is the newest, and nothing else of the row as it stood then", async () => {
    const { room, channel } = await joined();
    const answer = held("vote_question");
    await step(() => void room().vote("q1"));
    await step(() => channel.broadcast("question_upserted", { ...row("q1", 1, "answered"), answered_at: "2026-01-01T09:05:00Z" }));
    await step(() => answer.resolve(ok(row("q1", 2))));
    expect(question(room(), "q1")).toMatchObject({ votes_count: 2, status: "answered", answered_at: "2026-01-01T09:05:00Z" });
  });

  it("does not bring back a question hidden while a vote on it was on its way", async () => {
    const { room, channel } = await joined();
    const answer = held("vote_question");
    await step(() => void room().vote("q1"));
    await step(() => channel.broadcast("question_upserted", row("q1", 1, "hidden")));
    await step(() => answer.resolve(ok(row("q1", 2))));
    expect(question(room(), "q1")).toBeUndefined();
  });

  it.each([
    ["voted on", row("q9", 4), { votes_count: 4, status: "active" }],
    ["marked answered", row("q9", 0, "answered"), { votes_count: 0, status: "answered" }],
    ["hidden", row("q9", 0, "hidden"), undefined],
  ])("keeps the student's own question as it was %s before the answer to asking it arrived", async (_what, news, expected) => {
    const { room, channel } = await joined();
    const answer = held("ask_question");
    await step(() => void room().ask("Question q9?"));
    await step(() => channel.broadcast("question_upserted", row("q9", 0)));
    await step(() => channel.broadcast("question_upserted", news));
    await step(() => answer.resolve(ok(row("q9", 0))));
    if (expected === undefined) expect(question(room(), "q9")).toBeUndefined();
    else expect(question(room(), "q9")).toMatchObject(expected);
  });

  it.each([
    ["hidden", "question_upserted", { id: "q9", status: "hidden", votes_count: 0, session_id: "s1", created_at: "2026-12-17T03:00:00Z" }],
    ["deleted", "question_deleted", { id: "q9" }],
  ])("does not bring back the student's own question %s while its creation broadcast was missed", async (_what, event, payload) => {
    const { room, channel } = await joined();
    const answer = held("ask_question");
    await step(() => void room().ask("Question q9?"));
    // The creation broadcast went out while the channel blinked; what arrives is the question's
    // hiding (a row without its body) or its deletion (only the id).
    await step(() => channel.broadcast(event, payload));
    await step(() => answer.resolve(ok(row("q9", 0))));
    expect(question(room(), "q9")).toBeUndefined();
  });

  it("shows the student's own question from the answer when its broadcast has not come", async () => {
    const { room } = await joined();
    backend.rpcAnswers.ask_question = () => ok(row("q9", 0));
    await step(() => void room().ask("Question q9?"));
    expect(question(room(), "q9")).toMatchObject({ votes_count: 0, status: "active" });
  });

  it("keeps reaction counts that a broadcast set after the student's reaction was sent", async () => {
    const { room, channel } = await joined();
    const answer = held("react_to_question");
    await step(() => void room().react("q1", "like"));
    await step(() => channel.broadcast("question_reactions", { question_id: "q1", reactions: { like: 4, wow: 1 } }));
    await step(() => answer.resolve(ok({ question_id: "q1", reactions: { like: 2 }, reacted: true })));
    expect(room().reactions.get("q1")).toEqual({ like: 4, wow: 1 });
    expect(room().marks.reactions).toEqual({ q1: ["like"] });
  });

  it("keeps the questions' counts that changed after a re-read was sent and takes the rest from it", async () => {
    const { room, channel } = await joined();
    await step(() => channel.broadcast("question_reactions", { question_id: "q2", reactions: { love: 1 } }));
    const read = held("get_question_reactions");
    await step(() => channel.status("SUBSCRIBED"));
    await step(() => channel.broadcast("question_reactions", { question_id: "q1", reactions: { like: 3 } }));
    await step(() => read.resolve(ok({ reactions: { q1: { like: 1 }, q3: { think: 2 } } })));
    expect(Object.fromEntries(room().reactions)).toEqual({ q1: { like: 3 }, q3: { think: 2 } });
  });
});
