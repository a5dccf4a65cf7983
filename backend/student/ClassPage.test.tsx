import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, fail, ok, settle, type FakeChannel } from "../../web/lab/testing/fakeBackend";
import type { QuestionRow } from "../../web/lib/types";
import { ClassPage, endedText, sortQuestions } from "./ClassPage";

const session = { id: "s1", code: "ABC234", title: null, status: "active", created_at: "2026-01-01T09:00:00Z", closed_at: null, expires_at: "2026-01-01T21:00:00Z" };

function row(id: string, body: string, votes = 0, at = "2026-01-01T09:01:00Z", status: QuestionRow["status"] = "active"): QuestionRow {
  return { id, session_id: "s1", body, status, votes_count: votes, created_at: at, answered_at: null };
}

let backend: FakeBackend;
let rows: QuestionRow[];

async function joined() {
  render(<ClassPage client={backend.client} code="ABC234" />);
  await act(() => settle(10));
  const channel = backend.channel("session:s1");
  await act(async () => {
    channel.status("SUBSCRIBED");
    await settle(10);
  });
  return channel;
}

const items = () => screen.queryAllByRole("listitem").filter((li) => li.classList.contains("tv-q"));

beforeEach(() => {
  localStorage.clear();
  backend = new FakeBackend();
  rows = [row("q1", "First question?", 1, "2026-01-01T09:01:00Z"), row("q2", "<b>bold</b> & <script>x</script>", 3, "2026-01-01T09:02:00Z")];
  backend.rpcAnswers.join_session = () => ok(session);
  backend.rpcAnswers.get_session_poll = () => ok({ poll: null });
  backend.rpcAnswers.get_question_reactions = () => ok({ reactions: { q1: { like: 2 } } });
  backend.onQuery = () => ok(rows);
});

describe("ClassPage", () => {
  it("shows the class's questions as text, most voted first or newest first", async () => {
    await joined();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("ABC-234");
    expect(items().map((li) => li.dataset.id)).toEqual(["q2", "q1"]);
    const markup = within(items()[0]).getByText("<b>bold</b> & <script>x</script>");
    expect(markup.querySelector("b, script")).toBeNull();
    expect(within(items()[1]).getByRole("button", { name: "Like, 2" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Newest" }));
    expect(screen.getByRole("button", { name: "Newest" }).getAttribute("aria-pressed")).toBe("true");
    rows = [...rows, row("q3", "Latest one", 0, "2026-01-01T09:03:00Z")];
    await act(async () => {
      backend.channel("session:s1").broadcast("question_upserted", rows[2]);
      await settle();
    });
    expect(items().map((li) => li.dataset.id)).toEqual(["q3", "q2", "q1"]);
  });

  it("drops a question the teacher hides and reloads everything after a reconnection", async () => {
    const channel = await joined();
    await act(async () => {
      channel.broadcast("question_upserted", { ...rows[0], status: "hidden" });
      await settle();
    });
    expect(items().map((li) => li.dataset.id)).toEqual(["q2"]);
    const pollReads = backend.rpcCallsOf("get_session_poll").length;
    await act(async () => {
      channel.status("CHANNEL_ERROR");
      await settle();
    });
    expect(screen.getByText("Reconnecting…")).toBeTruthy();
    await act(async () => {
      channel.status("SUBSCRIBED");
      await settle(10);
    });
    expect(backend.rpcCallsOf("get_session_poll").length).toBe(pollReads + 1);
    expect(screen.getByText("Live")).toBeTruthy();
  });

  it("votes once and takes a reaction back on a second tap", async () => {
    await joined();
    backend.rpcAnswers.vote_question = () => ok({ ...rows[0], votes_count: 2 });
    const first = () => items().find((li) => li.dataset.id === "q1")!;
    await act(async () => {
      fireEvent.click(within(first()).getByRole("button", { name: /Vote for this question, 1 vote$/ }));
      await settle();
    });
    const vote = within(first()).getByRole("button", { name: /Vote for this question, 2 votes/ });
    expect(vote).toHaveProperty("disabled", true);
    expect(vote.getAttribute("aria-pressed")).toBe("true");

    let reacted = true;
    backend.rpcAnswers.react_to_question = () => ok({ question_id: "q1", reactions: reacted ? { like: 3 } : { like: 2 }, reacted });
    await act(async () => {
      fireEvent.click(within(first()).getByRole("button", { name: "Like, 2" }));
      await settle();
    });
    expect(within(first()).getByRole("button", { name: "Like, 3" }).getAttribute("aria-pressed")).toBe("true");
    reacted = false;
    await act(async () => {
      fireEvent.click(within(first()).getByRole("button", { name: "Like, 3" }));
      await settle();
    });
    expect(within(first()).getByRole("button", { name: "Like, 2" }).getAttribute("aria-pressed")).toBe("false");
    expect(backend.rpcCallsOf("react_to_question").map((c) => c.args)).toEqual([
      { p_question_id: "q1", p_reaction: "like" },
      { p_question_id: "q1", p_reaction: "like" },
    ]);
  });

  it("shows the length limits while typing and the catalogue's text for a refusal", async () => {
    await joined();
    const box = screen.getByLabelText("Ask a question");
    const send = screen.getByRole("button", { name: "Send" });
    fireEvent.change(box, { target: { value: " a " } });
    expect(screen.getByText("At least 3 characters")).toBeTruthy();
    expect(send).toHaveProperty("disabled", true);
    fireEvent.change(box, { target: { value: "é".repeat(502) } });
    expect(screen.getByText("2 characters too many")).toBeTruthy();
    expect(send).toHaveProperty("disabled", true);
    fireEvent.change(box, { target: { value: "  Is this a duplicate?  " } });
    expect(screen.getByText("20 / 500")).toBeTruthy();
    backend.rpcAnswers.ask_question = () => fail("DUPLICATE_QUESTION");
    await act(async () => {
      fireEvent.click(send);
      await settle();
    });
    expect(screen.getByRole("alert").textContent).toBe("This question has already been asked.");
    expect(backend.rpcCallsOf("ask_question")[0].args).toEqual({ p_session_id: "s1", p_body: "Is this a duplicate?" });
    expect((box as HTMLTextAreaElement).value).toBe("  Is this a duplicate?  ");
  });

  it("answers the open poll once and shows the results when it closes", async () => {
    const channel = await joined();
    const poll = { id: "p1", status: "open", question: "Lunch?", options: ["Now", "Later"], counts: [0, 0], total: 0 };
    await act(async () => {
      channel.broadcast("poll_upserted", poll);
      await settle();
    });
    backend.rpcAnswers.answer_poll = () => ok({ ...poll, counts: [0, 1], total: 1 });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Later" }));
      await settle();
    });
    expect(screen.queryByRole("button", { name: "Now" })).toBeNull();
    expect(screen.getByText(/Your answer is in/).textContent).toContain("Later");
    await act(async () => {
      channel.broadcast("poll_upserted", { ...poll, status: "closed", counts: [1, 3], total: 4 });
      channel.broadcast("poll_upserted", { ...poll, status: "open" });
      await settle();
    });
    expect(screen.getByText("Poll results")).toBeTruthy();
    expect(screen.getByText("75% (3)")).toBeTruthy();
    expect(screen.getByText("4 answers")).toBeTruthy();
  });

  it("says clearly that the class has ended and takes no more actions", async () => {
    const channel = await joined();
    await act(async () => {
      channel.broadcast("session_closed", { id: "s1" });
      await settle();
    });
    expect(screen.getByRole("heading", { name: endedText })).toBeTruthy();
    expect(screen.queryByLabelText("Ask a question")).toBeNull();
    expect(items()).toHaveLength(2);
    for (const button of within(items()[0]).getAllByRole("button")) expect(button).toHaveProperty("disabled", true);
  });

  // The end's broadcast went by while the phone slept or was offline.
  it.each([
    ["the channel is joined again", (channel: FakeChannel) => channel.status("SUBSCRIBED")],
    ["the page becomes visible again", () => document.dispatchEvent(new Event("visibilitychange"))],
  ])("learns that the class ended while away when %s", async (_when, back) => {
    let status = "active";
    backend.onQuery = (query) => (query.table === "sessions" ? ok({ id: "s1", status }) : ok(rows));
    const channel = await joined();
    expect(screen.queryByRole("heading", { name: endedText })).toBeNull();
    await act(async () => {
      channel.status("CHANNEL_ERROR");
      await settle();
    });
    status = "closed";
    await act(async () => {
      back(channel);
      await settle(10);
    });
    expect(screen.getByRole("heading", { name: endedText })).toBeTruthy();
    expect(screen.queryByLabelText("Ask a question")).toBeNull();
    expect(screen.queryByText("Live")).toBeNull();
    expect(backend.queriesOf("sessions").at(-1)!.filters).toEqual([["eq", "id", "s1"]]);
  });

  it("stays live when the class's row cannot be read after a rejoin", async () => {
    backend.onQuery = (query) => (query.table === "sessions" ? fail("Failed to fetch", 0) : ok(rows));
    const channel = await joined();
    await act(async () => {
      channel.status("SUBSCRIBED");
      document.dispatchEvent(new Event("visibilitychange"));
      await settle(10);
    });
    expect(screen.getByText("Live")).toBeTruthy();
    expect(screen.getByLabelText("Ask a question")).toBeTruthy();
  });

  it("shows the ended state for a class that ended before the student came", async () => {
    backend.rpcAnswers.join_session = () => fail("SESSION_CLOSED");
    render(<ClassPage client={backend.client} code="ABC234" />);
    await act(() => settle(10));
    expect(screen.getByRole("heading", { name: endedText })).toBeTruthy();
  });
});

describe("sortQuestions", () => {
  it("breaks equal votes by the newest first", () => {
    const list = [row("a", "aaa", 1, "2026-01-01T09:01:00Z"), row("b", "bbb", 1, "2026-01-01T09:02:00Z"), row("c", "ccc", 0, "2026-01-01T09:03:00Z")];
    expect(sortQuestions(list, "top").map((q) => q.id)).toEqual(["b", "a", "c"]);
    expect(sortQuestions(list, "new").map((q) => q.id)).toEqual(["c", "b", "a"]);
  });
});
