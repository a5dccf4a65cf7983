import { act, renderHook } from "@testing-library/react";
import { createClient } from "@supabase/supabase-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, deferred, fail, ok, settle, type Answer, type Deferred } from "../lab/testing/fakeBackend";
import { answerBoundMs, noAnswerError } from "./backendCalls";
import { boundedFetch } from "./boundedFetch";
import { errorMessage, noConnectionMessage } from "./errors";
import type { QuestionRow } from "./types";
import {
  isCompleteRow,
  loadNewestQuestions,
  mergeRow,
  removeRow,
  rowsById,
  useLiveQuestions,
  type LiveQuestionsOptions,
  type RowMap,
} from "./useLiveQuestions";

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

    // The new class's load replaces the old class's rows; "n" was asked after that load was sent.
    await act(async () => {
      loads.s2.resolve(ok([row("c")]));
      await settle();
    });
    expect(result.current.questions.map((q) => q.id).sort()).toEqual(["c", "n"]);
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

  // A local patch is built from what the page knew before the channel spoke: the late answer to a
  // student's asking (its creation broadcast missed), or the teacher's own change of status.
  const answeredAt = "2026-12-17T03:20:00Z";
  // Hidden rows arrive without their body, as the channel sends them.
  const hiding = { id: "q", session_id: "s1", status: "hidden", votes_count: 0, created_at: row("q").created_at, answered_at: null };
  it.each<[string, boolean, Array<[string, unknown]>, QuestionRow, QuestionRow[]]>([
    ["hidden before its row arrived", false, [["question_upserted", hiding]], row("q"), []],
    ["deleted before its row arrived", false, [["question_deleted", { id: "q" }]], row("q"), []],
    ["deleted, where hidden rows are kept", true, [["question_deleted", { id: "q" }]], row("q"), []],
    [
      // Shown again, the question is back in the list and later patches of it apply.
      "hidden, then shown again",
      false,
      [
        ["question_upserted", hiding],
        ["question_upserted", row("q")],
      ],
      row("q", { status: "answered", answered_at: answeredAt }),
      [row("q", { status: "answered", answered_at: answeredAt })],
    ],
    [
      // The teacher's own un-hide of a question the channel said was hidden.
      "hidden, where hidden rows are kept",
      true,
      [
        ["question_upserted", row("q")],
        ["question_upserted", hiding],
      ],
      row("q"),
      [row("q")],
    ],
  ])("a local patch of a question %s", async (_name, keepHidden, broadcasts, patch, expected) => {
    const backend = new FakeBackend();
    backend.onQuery = () => ok([]);
    const { result } = renderFeed(backend, "s1", { keepHidden });
    await act(settle);
    const channel = backend.channel(sessionChannel("s1"));
    await act(async () => {
      for (const [event, payload] of broadcasts) channel.broadcast(event, payload);
    });
    await act(async () => result.current.patchLocal(patch));
    expect(result.current.questions).toEqual(expected);
  });

  it("forgets what left one class's list when the feed joins another", async () => {
    const backend = new FakeBackend();
    backend.onQuery = () => ok([]);
    const { result, rerender } = renderFeed(backend, "s1");
    await act(settle);
    await act(async () => backend.channel(sessionChannel("s1")).broadcast("question_deleted", { id: "q" }));
    rerender({ id: "s2", opts: {} });
    await act(settle);
    await act(async () => result.current.patchLocal(row("q", { session_id: "s2" })));
    expect(result.current.questions.map((q) => q.id)).toEqual(["q"]);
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

describe("a load's answer against what arrived while it travelled", () => {
  /** Every load the feed sends, each answered only when the test resolves it. */
  function heldLoads(backend: FakeBackend): Array<Deferred<Answer>> {
    const loads: Array<Deferred<Answer>> = [];
    backend.onQuery = () => {
      const load = deferred<Answer>();
      loads.push(load);
      return load.promise;
    };
    return loads;
  }

  /** A feed on class s1 whose loads answer only when the test answers them, each in turn. */
  async function feedWithHeldLoads(options: LiveQuestionsOptions = {}) {
    const backend = new FakeBackend();
    const loads = heldLoads(backend);
    const { result } = renderFeed(backend, "s1", options);
    await act(settle);
    const channel = backend.channel(sessionChannel("s1"));
    const answerLoad = async (index: number, answer: Answer) => {
      await act(async () => {
        loads[index].resolve(answer);
        await settle();
      });
    };
    const rejoin = async () => {
      await act(async () => {
        channel.status("SUBSCRIBED");
        await settle();
      });
    };
    return { channel, loads, result, answerLoad, rejoin };
  }

  /** A live feed holding "a" and "b", whose reload after a rejoin has been sent and not answered. */
  async function feedWithReloadInFlight(options: LiveQuestionsOptions = {}) {
    const feed = await feedWithHeldLoads(options);
    await feed.answerLoad(0, ok([row("a"), row("b")]));
    await feed.rejoin();
    expect(feed.loads).toHaveLength(2);
    return { ...feed, answer: (rows: QuestionRow[]) => feed.answerLoad(1, ok(rows)) };
  }

  const answeredAt = "2026-12-17T03:30:00Z";
  // Each change happens after the reload was sent; the reload read the table before it.
  const cases: Array<[string, (feed: Awaited<ReturnType<typeof feedWithReloadInFlight>>) => void, QuestionRow[], QuestionRow[]]> = [
    ["a question just asked stays", ({ channel }) => channel.broadcast("question_upserted", row("c")), [row("a"), row("b")], [row("a"), row("b"), row("c")]],
    ["a question just deleted stays deleted", ({ channel }) => channel.broadcast("question_deleted", { id: "b" }), [row("a"), row("b")], [row("a")]],
    [
      "a question just marked answered here stays answered",
      ({ result }) => result.current.patchLocal(row("a", { status: "answered", answered_at: answeredAt })),
      [row("a"), row("b")],
      [row("a", { status: "answered", answered_at: answeredAt }), row("b")],
    ],
    [
      "a question just marked answered elsewhere stays answered",
      ({ channel }) => channel.broadcast("question_upserted", { id: "a", status: "answered", answered_at: answeredAt }),
      [row("a"), row("b")],
      [row("a", { status: "answered", answered_at: answeredAt }), row("b")],
    ],
    ["a question just hidden stays out of a student's list", ({ channel }) => channel.broadcast("question_upserted", { id: "b", status: "hidden" }), [row("a"), row("b")], [row("a")]],
    [
      "a vote on a question only the answer brings is counted on it",
      ({ channel }) => channel.broadcast("question_upserted", { id: "old", votes_count: 3 }),
      [row("a"), row("b"), row("old", { votes_count: 2 })],
      [row("a"), row("b"), row("old", { votes_count: 3 })],
    ],
    ["a row the backend no longer has and nothing touched since leaves", () => undefined, [row("a")], [row("a")]],
  ];
  it.each(cases)("%s", async (_name, change, answered, expected) => {
    const feed = await feedWithReloadInFlight();
    await act(async () => change(feed));
    await feed.answer(answered);
    const byId = (rows: QuestionRow[]) => [...rows].sort((x, y) => x.id.localeCompare(y.id));
    expect(byId(feed.result.current.questions)).toEqual(byId(expected));
  });

  it("a change from before the load was sent is not played again over its answer", async () => {
    const { loads, channel, result, answerLoad, rejoin } = await feedWithHeldLoads();
    await act(async () => {
      loads[0].resolve(ok([]));
      channel.broadcast("question_upserted", row("gone"));
      await settle();
    });
    await rejoin();
    await answerLoad(1, ok([row("a")]));
    expect(result.current.questions.map((q) => q.id)).toEqual(["a"]);
  });

  it.each([
    ["before", "the newer one answers"],
    ["after", "the newer one has answered"],
  ])("of two good answers the newer load's wins: the older answering %s %s", async (when) => {
    const { channel, result, answerLoad, rejoin } = await feedWithHeldLoads();
    // The first load is slow; the rejoin's load is sent while it travels. Which of the two read
    // the table later cannot be told: "late" was asked while the channel was down.
    await rejoin();
    const answerFirst = () => answerLoad(0, ok([row("early")]));
    if (when === "before") {
      // Shown while the newer load travels, which may yet fail.
      await answerFirst();
      expect(result.current.questions.map((q) => q.id)).toEqual(["early"]);
    }
    await answerLoad(1, ok([row("a"), row("late")]));
    await act(async () => channel.broadcast("question_upserted", row("c")));
    if (when === "after") await answerFirst();
    expect(result.current.questions.map((q) => q.id).sort()).toEqual(["a", "c", "late"]);
  });

  // The join's own load and the one on SUBSCRIBED both go out on every join.
  it.each<[string, "before" | "after", Answer | "never"]>([
    ["fails", "before", fail("boom")],
    ["fails", "after", fail("boom")],
    ["gives up", "before", { data: null, error: noAnswerError(answerBoundMs) }],
    ["never answers", "before", "never"],
  ])("a good answer is not lost when the newer load %s, the good one answering %s that", async (_name, order, newer) => {
    const { channel, result, answerLoad, rejoin } = await feedWithHeldLoads();
    await rejoin();
    await act(async () => channel.broadcast("question_deleted", { id: "b" }));
    const good = () => answerLoad(0, ok([row("a"), row("b")]));
    const failed = () => (newer === "never" ? Promise.resolve() : answerLoad(1, newer));
    if (order === "before") {
      await good();
      await failed();
    } else {
      await failed();
      await good();
    }
    await act(async () => channel.broadcast("question_upserted", row("c")));
    // The good answer, with what arrived after it was sent played again on top.
    expect(result.current.questions.map((q) => q.id).sort()).toEqual(["a", "c"]);
  });

  it("a failed load keeps the rows and plays nothing back later", async () => {
    const feed = await feedWithReloadInFlight();
    await act(async () => feed.channel.broadcast("question_deleted", { id: "a" }));
    await feed.answerLoad(1, fail("boom"));
    expect(feed.result.current.questions.map((q) => q.id)).toEqual(["b"]);
  });
});

describe("loadNewestQuestions on a backend that never answers", () => {
  /** A fetch to a backend that takes every request and says nothing; like the platform's, it ends at its signal. */
  function silentFetch(honoursSignal: boolean) {
    const requests: string[] = [];
    const fetch: typeof globalThis.fetch = (input, init) => {
      requests.push(String(input));
      return new Promise((_resolve, reject) => {
        const signal = init?.signal;
        if (honoursSignal && signal) signal.addEventListener("abort", () => reject(signal.reason as Error), { once: true });
      });
    };
    return { fetch, requests };
  }

  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ["the page's bounded fetch", true],
    ["a plain fetch that waits for ever", false],
  ])("through %s, sends one request and ends at the bound with the no-connection text", async (_name, bounded) => {
    vi.useFakeTimers();
    const silent = silentFetch(bounded);
    const client = createClient("http://127.0.0.1:9", "sb_publishable_0123456789abcdefghijklmnopqrstuv", {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, storageKey: `feed-load-${String(bounded)}` },
      global: { fetch: bounded ? boundedFetch(answerBoundMs, silent.fetch) : silent.fetch },
    });
    let outcome: Awaited<ReturnType<typeof loadNewestQuestions>> | undefined;
    void loadNewestQuestions(client, "s1").then((answer) => (outcome = answer));

    await vi.advanceTimersByTimeAsync(answerBoundMs - 1);
    expect(outcome).toBeUndefined();
    expect(silent.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome?.data).toBeNull();
    expect(errorMessage(outcome?.error)).toBe(noConnectionMessage);

    // Long past every retry the client library could make.
    await vi.advanceTimersByTimeAsync(120_000);
    expect(silent.requests).toHaveLength(1);
    expect(silent.requests[0]).toContain("/rest/v1/questions?");
  });
});
