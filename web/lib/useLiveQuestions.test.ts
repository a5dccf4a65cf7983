import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FakeBackend, deferred, fail, ok, settle, type Answer } from "../lab/testing/fakeBackend";
import type { QuestionRow } from "./types";
import { isCompleteRow, mergeRow, removeRow, rowsById, useLiveQuestions, type LiveQuestionsOptions, type RowMap } from "./useLiveQuestions";

const row = (id: string, extra: Partial<QuestionRow> = {}): QuestionRow => ({
  id,
  session_id: "s1",
  body: `question ${id}`,
  status: "active",
  votes_count: 0,
  created_at: `2026-12-17T03:00:0${id.length}Z`,
  answered_at: null,
  ...extra,
});

describe("row functions", () => {
  it("rowsById keeps the later of two rows with the same id", () => {
    const map = rowsById([row("a", { votes_count: 1 }), row("b"), row("a", { votes_count: 7 })]);
    expect([...map.keys()]).toEqual(["a", "b"]);
    expect(map.get("a")?.votes_count).toBe(7);
  });

  it("removeRow answers the same map for an unknown id and a copy otherwise", () => {
    const map = rowsById([row("a"), row("b")]);
    expect(removeRow(map, "zz")).toBe(map);
    expect(removeRow(map, 42)).toBe(map);
    const without = removeRow(map, "a");
    expect(without).not.toBe(map);
    expect([...without.keys()]).toEqual(["b"]);
    expect(map.has("a")).toBe(true);
  });

  it.each([
    ["a whole row", row("a"), true],
    ["only id and votes", { id: "a", votes_count: 1 }, false],
    ["votes as text", { ...row("a"), votes_count: "3" }, false],
    ["numeric id", { ...row("a"), id: 5 }, false],
    ["body null", { ...row("a"), body: null }, false],
    ["missing created_at", { id: "a", body: "x", votes_count: 0 }, false],
    ["other fields of any type", { id: "a", body: "x", votes_count: 0, created_at: "t", status: 9, answered_at: {} }, true],
    ["null", null, false],
    ["a text", "row", false],
  ])("isCompleteRow: %s", (_name, candidate, expected) => {
    expect(isCompleteRow(candidate)).toBe(expected);
  });

  const stored = rowsById([row("a", { votes_count: 2, status: "answered", answered_at: "2026-12-17T03:10:00Z" })]);
  const cases: Array<[string, unknown, boolean, (next: RowMap) => void]> = [
    ["a partial row changes only the fields it carries", { id: "a", votes_count: 5 }, false, (next) => {
      expect(next.get("a")).toEqual({ ...stored.get("a"), votes_count: 5 });
    }],
    ["a carried null overwrites the stored value", { id: "a", answered_at: null, status: "active" }, false, (next) => {
      expect(next.get("a")?.answered_at).toBeNull();
      expect(next.get("a")?.status).toBe("active");
    }],
    ["a partial row for an unknown id is dropped", { id: "new", votes_count: 1 }, false, (next) => expect(next).toBe(stored)],
    ["a whole row with votes as text is dropped and the stored row stays", { ...row("a"), votes_count: "9" }, false, (next) => {
      expect(next).toBe(stored);
    }],
    ["a partial row that breaks a stored field is dropped", { id: "a", body: null }, false, (next) => expect(next).toBe(stored)],
    ["a whole new row is added", row("b"), false, (next) => expect([...next.keys()]).toEqual(["a", "b"])],
    ["a hidden row is removed without keepHidden", { id: "a", status: "hidden" }, false, (next) => expect(next.has("a")).toBe(false)],
    ["a hidden row for an unknown id changes nothing", { id: "zz", status: "hidden" }, false, (next) => expect(next).toBe(stored)],
    ["a hidden row is kept with keepHidden", { id: "a", status: "hidden" }, true, (next) => expect(next.get("a")?.status).toBe("hidden")],
    ["a hidden partial row for an unknown id is dropped even with keepHidden", { id: "zz", status: "hidden" }, true, (next) => {
      expect(next).toBe(stored);
    }],
    ["a payload that is not an object is ignored", "garbage", true, (next) => expect(next).toBe(stored)],
    ["an id that names an object property stays an ordinary key", { ...row("__proto__") }, true, (next) => {
      expect(next.get("__proto__")?.body).toBe("question __proto__");
      expect(Object.getPrototypeOf(next)).toBe(Map.prototype);
    }],
  ];
  it.each(cases)("mergeRow: %s", (_name, incoming, keepHidden, check) => {
    const before = new Map(stored);
    check(mergeRow(stored, incoming, keepHidden));
    expect(stored).toEqual(before);
  });
});

const sessionChannel = (id: string) => `session:${id}`;

function renderFeed(backend: FakeBackend, sessionId: string | null, options: LiveQuestionsOptions = {}) {
  return renderHook(({ id, opts }) => useLiveQuestions(backend.client, id, opts), {
    initialProps: { id: sessionId, opts: options },
  });
}

describe("useLiveQuestions", () => {
  it("without a class holds no rows, joins nothing and stays connecting", async () => {
    const backend = new FakeBackend();
    const { result } = renderFeed(backend, null);
    await act(settle);
    expect(result.current.questions).toEqual([]);
    expect(result.current.status).toBe("connecting");
    expect(backend.channels).toHaveLength(0);
    expect(backend.queries).toHaveLength(0);
  });

  it("loads the newest 500, joins the private channel after setAuth and reloads on every SUBSCRIBED", async () => {
    const backend = new FakeBackend();
    let version = 0;
    backend.onQuery = () => {
      version += 1;
      return ok([row("a", { votes_count: version })]);
    };
    const onLive = vi.fn();
    const { result } = renderFeed(backend, "s1", { onLive });
    await act(settle);
    expect(backend.queries[0]).toMatchObject({
      table: "questions",
      columns: "id, session_id, body, status, votes_count, created_at, answered_at",
      filters: [["eq", "session_id", "s1"]],
      order: { column: "created_at", ascending: false },
      limit: 500,
    });
    const channel = backend.channel(sessionChannel("s1"));
    expect(channel.options).toEqual({ config: { private: true } });
    expect(channel.subscribed).toBe(true);
    expect(result.current.status).toBe("connecting");
    expect(result.current.questions[0].votes_count).toBe(1);

    await act(async () => {
      channel.status("SUBSCRIBED");
      await settle();
    });
    expect(result.current.status).toBe("live");
    expect(onLive).toHaveBeenCalledTimes(1);
    expect(result.current.questions[0].votes_count).toBe(2);

    // A dropped connection, then the library's rejoin.
    await act(async () => channel.status("CHANNEL_ERROR"));
    expect(result.current.status).toBe("offline");
    await act(async () => {
      channel.status("SUBSCRIBED");
      await settle();
    });
    expect(result.current.status).toBe("live");
    expect(onLive).toHaveBeenCalledTimes(2);
    expect(result.current.questions[0].votes_count).toBe(3);
  });

  it("does not subscribe a join that was cancelled while setAuth ran", async () => {
    const backend = new FakeBackend();
    const auth = deferred<void>();
    backend.setAuth = () => auth.promise;
    const { rerender } = renderFeed(backend, "s1");
    rerender({ id: null, opts: {} });
    await act(async () => {
      auth.resolve();
      await settle();
    });
    expect(backend.channels[0].removed).toBe(true);
    expect(backend.channels[0].subscribed).toBe(false);
  });

  it("a successful load replaces broadcast rows whole; a failed one leaves the rows", async () => {
    const backend = new FakeBackend();
    const answers: Answer[] = [ok([row("a")]), fail("boom"), ok([row("b")])];
    backend.onQuery = () => answers.shift() ?? ok([]);
    const { result } = renderFeed(backend, "s1");
    await act(settle);
    const channel = backend.channel(sessionChannel("s1"));
    await act(async () => channel.broadcast("question_upserted", row("x")));
    expect(result.current.questions.map((q) => q.id).sort()).toEqual(["a", "x"]);
    await act(async () => {
      channel.status("SUBSCRIBED");
      await settle();
    });
    expect(result.current.questions.map((q) => q.id).sort()).toEqual(["a", "x"]);
    await act(async () => {
      channel.status("SUBSCRIBED");
      await settle();
    });
    expect(result.current.questions.map((q) => q.id)).toEqual(["b"]);
  });

  it("takes loaded rows as the backend answers them, hidden or partial, even without keepHidden", async () => {
    const backend = new FakeBackend();
    const partial = { id: "p", votes_count: 2 };
    backend.onQuery = () => ok([row("h", { status: "hidden" }), partial]);
    const { result } = renderFeed(backend, "s1");
    await act(settle);
    expect(result.current.questions).toEqual([row("h", { status: "hidden" }), partial]);
  });

  it("merges, deletes and forwards broadcasts", async () => {
    const backend = new FakeBackend();
    backend.onQuery = () => ok([row("a", { votes_count: 1 })]);
    const onSessionClosed = vi.fn();
    const onBroadcast = vi.fn();
    const { result } = renderFeed(backend, "s1", { onSessionClosed, onBroadcast });
    await act(settle);
    const channel = backend.channel(sessionChannel("s1"));

    await act(async () => channel.broadcast("question_upserted", { id: "a", votes_count: 4 }));
    expect(result.current.questions).toEqual([row("a", { votes_count: 4 })]);
    await act(async () => channel.broadcast("question_upserted", { id: "old", votes_count: 4 }));
    expect(result.current.questions).toHaveLength(1);
    await act(async () => channel.broadcast("question_upserted", { id: "a", status: "hidden" }));
    expect(result.current.questions).toEqual([]);
    await act(async () => channel.broadcast("question_upserted", row("b")));
    await act(async () => channel.broadcast("question_deleted", { id: "nope" }));
    await act(async () => channel.broadcast("question_deleted", null));
    expect(result.current.questions.map((q) => q.id)).toEqual(["b"]);
    await act(async () => channel.broadcast("question_deleted", { id: "b" }));
    expect(result.current.questions).toEqual([]);

    await act(async () => {
      channel.broadcast("session_closed", {});
      channel.broadcast("session_closed", null);
    });
    expect(onSessionClosed).toHaveBeenCalledTimes(2);

    const poll = { id: "p1", status: "open" };
    await act(async () => {
      channel.broadcast("poll_upserted", poll);
      channel.broadcast("question_reactions", { question_id: "b", reactions: { like: 1 } });
    });
    expect(onBroadcast.mock.calls).toEqual([
      ["poll_upserted", poll],
      ["question_reactions", { question_id: "b", reactions: { like: 1 } }],
    ]);
  });

  it("calls the newest callbacks without rejoining", async () => {
    const backend = new FakeBackend();
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = renderFeed(backend, "s1", { onSessionClosed: first });
    await act(settle);
    rerender({ id: "s1", opts: { onSessionClosed: second } });
    await act(settle);
    expect(backend.channels).toHaveLength(1);
    await act(async () => backend.channel(sessionChannel("s1")).broadcast("session_closed", {}));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("a class change keeps the old rows until the new load, and a stale answer is dropped", async () => {
    const backend = new FakeBackend();
    const loads: Record<string, ReturnType<typeof deferred<Answer>>> = {};
    backend.onQuery = (query) => {
      const id = String(query.filters[0][2]);
      loads[id] = deferred<Answer>();
      return loads[id].promise;
    };
    const { result, rerender } = renderFeed(backend, "s1");
    await act(settle);
    await act(async () => {
      loads.s1.resolve(ok([row("a")]));
      await settle();
    });
    const oldChannel = backend.channel(sessionChannel("s1"));
    await act(async () => {
      oldChannel.status("SUBSCRIBED");
      await settle();
    });
    const pendingOldReload = loads.s1;

    rerender({ id: "s2", opts: {} });
    await act(settle);
    expect(oldChannel.removed).toBe(true);
    // Removing the old channel reports CLOSED, which must not count: the status is the new join's.
    expect(result.current.status).toBe("connecting");
    expect(result.current.questions.map((q) => q.id)).toEqual(["a"]);

    await act(async () => backend.channel(sessionChannel("s2")).broadcast("question_upserted", row("n")));
    expect(result.current.questions.map((q) => q.id).sort()).toEqual(["a", "n"]);

    await act(async () => {
      pendingOldReload.resolve(ok([row("stale")]));
      await settle();
    });
    expect(result.current.questions.map((q) => q.id).sort()).toEqual(["a", "n"]);

    await act(async () => {
      loads.s2.resolve(ok([row("c")]));
      await settle();
    });
    expect(result.current.questions.map((q) => q.id)).toEqual(["c"]);
  });

  it("empties the rows when the class goes away and keeps the last status", async () => {
    const backend = new FakeBackend();
    backend.onQuery = () => ok([row("a")]);
    const { result, rerender } = renderFeed(backend, "s1");
    await act(settle);
    await act(async () => backend.channel(sessionChannel("s1")).status("SUBSCRIBED"));
    rerender({ id: null, opts: {} });
    await act(settle);
    expect(result.current.questions).toEqual([]);
    expect(result.current.status).toBe("live");
  });

  it("unmounting during a load drops the answer and removes the channel", async () => {
    const backend = new FakeBackend();
    const load = deferred<Answer>();
    backend.onQuery = () => load.promise;
    const { result, unmount } = renderFeed(backend, "s1");
    await act(settle);
    const before = result.current;
    unmount();
    await act(async () => {
      load.resolve(ok([row("a")]));
      await settle();
    });
    expect(backend.channels[0].removed).toBe(true);
    expect(before.questions).toEqual([]);
  });

  it("patchLocal merges locally with the feed's hidden rule and keeps its identity", async () => {
    const backend = new FakeBackend();
    backend.onQuery = () => ok([row("a")]);
    const { result, rerender } = renderFeed(backend, "s1");
    await act(settle);
    const patch = result.current.patchLocal;
    await act(async () => patch({ ...row("a"), status: "answered" }));
    expect(result.current.questions[0].status).toBe("answered");
    rerender({ id: "s1", opts: {} });
    expect(result.current.patchLocal).toBe(patch);
    await act(async () => result.current.patchLocal({ ...row("a"), status: "hidden" }));
    expect(result.current.questions).toEqual([]);
    expect(backend.queriesOf("questions", "update")).toHaveLength(0);
  });

  it("TIMED_OUT and CLOSED while current set offline", async () => {
    const backend = new FakeBackend();
    const { result } = renderFeed(backend, "s1");
    await act(settle);
    const channel = backend.channel(sessionChannel("s1"));
    for (const state of ["TIMED_OUT", "CLOSED"] as const) {
      await act(async () => channel.status("SUBSCRIBED"));
      expect(result.current.status).toBe("live");
      await act(async () => channel.status(state));
      expect(result.current.status).toBe("offline");
    }
  });
});
