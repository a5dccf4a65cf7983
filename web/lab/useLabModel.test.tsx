import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answerBoundMs } from "../lib/backendCalls";
import { noConnectionMessage } from "../lib/errors";
import type { QuestionRow, SessionRow } from "../lib/types";
import { remoteTokenStorageKey, themeStorageKey } from "./labStorage";
import type { Lab } from "./labTypes";
import { FakeBackend, deferred, fail, ok, settle, type Answer, type Deferred, type QueryRecord } from "./testing/fakeBackend";
import { fakeShell, type FakeShell } from "./testing/fakeShell";
import { useLabModel } from "./useLabModel";

const studentSite = "https://students.example.org";
const token = "0123456789abcdef0123456789abcdef";

const sessionRow = (id: string, extra: Partial<SessionRow> = {}): SessionRow => ({
  id,
  code: "ABC123",
  title: null,
  status: "active",
  created_at: "2026-12-17T03:00:00Z",
  closed_at: null,
  expires_at: "2026-12-17T09:00:00Z",
  ...extra,
});

const question = (id: string, extra: Partial<QuestionRow> = {}): QuestionRow => ({
  id,
  session_id: "s1",
  body: `question ${id}`,
  status: "active",
  votes_count: 1,
  created_at: "2026-12-17T03:01:00Z",
  answered_at: null,
  ...extra,
});

function renderLab(backend: FakeBackend, shell: FakeShell = fakeShell(false)) {
  return renderHook(() => useLabModel(backend.client, studentSite, shell));
}

type Rendered = ReturnType<typeof renderLab>;

/** Signs in (the fake's defaults), lets the resume query answer, then starts class `id`. */
async function startedClass(backend: FakeBackend, id = "s1", shell?: FakeShell): Promise<Rendered> {
  backend.rpcAnswers.create_session ??= () => ok(sessionRow(id));
  const rendered = renderLab(backend, shell);
  await act(settle);
  await act(async () => {
    await rendered.result.current.startClass();
    await settle();
  });
  expect(rendered.result.current.snapshot.session?.id).toBe(id);
  return rendered;
}

const lab = (rendered: Rendered): Lab => rendered.result.current;

/**
 * A start clicked and left on its way. Its answer comes wrapped (an async function would wait for a
 * promise it returns), for the test to await once it has let go of what it held.
 */
async function startOnItsWay(rendered: Rendered): Promise<{ answer: Promise<string | undefined> }> {
  let answer!: Promise<string | undefined>;
  await act(async () => {
    answer = lab(rendered).startClass();
    await settle();
  });
  return { answer };
}

/** An end of class s1 left on its way while the backend's own close arrives; its answer is the test's to give. */
async function endClosedByBackendMeanwhile(backend: FakeBackend, rendered: Rendered) {
  const endAnswer = deferred<Answer>();
  backend.rpcAnswers.end_session = () => endAnswer.promise;
  let ending!: Promise<boolean>;
  act(() => {
    ending = lab(rendered).endSession();
  });
  await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
  return { ending, endAnswer };
}

/** Makes the next anonymous sign-ins answer only once the returned promise is resolved. */
function holdSignIn(backend: FakeBackend) {
  const normal = backend.auth.signInAnswer;
  const signIn = deferred<void>();
  backend.auth.signInAnswer = async () => {
    await signIn.promise;
    return normal();
  };
  return signIn;
}

/**
 * The client ends the sign-in and the page signs in anew, which runs the resume lookup again;
 * `meanwhile` runs while the new sign-in is still on its way.
 */
async function signOutAndInAgain(backend: FakeBackend, meanwhile: () => Promise<void> = async () => undefined) {
  const signIn = holdSignIn(backend);
  await act(async () => {
    backend.auth.emit("SIGNED_OUT", null);
    await settle();
  });
  await meanwhile();
  await act(async () => {
    signIn.resolve();
    await settle();
  });
}

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe("sign-in and resume", () => {
  it("without a stored sign-in signs in once, then runs the resume query once", async () => {
    const backend = new FakeBackend();
    const before = Date.now();
    const rendered = renderLab(backend);
    await act(settle);
    expect(backend.auth.signInCount).toBe(1);
    const resumes = backend.queriesOf("sessions");
    expect(resumes).toHaveLength(1);
    expect(resumes[0]).toMatchObject({
      columns: "*",
      order: { column: "created_at", ascending: false },
      limit: 1,
      maybeSingle: true,
    });
    expect(resumes[0].filters[0]).toEqual(["eq", "status", "active"]);
    const [op, column, sentNow] = resumes[0].filters[1];
    expect([op, column]).toEqual(["gt", "expires_at"]);
    expect(String(sentNow)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Date.parse(String(sentNow))).toBeGreaterThanOrEqual(before);
    expect(lab(rendered).snapshot.session).toBeNull();
    expect(lab(rendered).authFailed).toBe(false);
  });

  it("resumes the class the query finds and keeps ended as it was", async () => {
    const backend = new FakeBackend();
    backend.onQuery = (query) => ok(query.table === "sessions" ? sessionRow("s9") : []);
    const rendered = renderLab(backend);
    await act(settle);
    expect(lab(rendered).snapshot.session?.id).toBe("s9");
    expect(lab(rendered).ended).toBeNull();
  });

  it("a stored sign-in refused with 401 is signed out locally, and the new user's classes are resumed", async () => {
    const backend = new FakeBackend();
    backend.auth.storedSession = backend.auth.newSession();
    const userCheck = deferred<void>();
    backend.auth.getUserAnswer = async () => {
      await userCheck.promise;
      return { data: { user: null }, error: { status: 401, message: "invalid JWT" } };
    };
    // The old user still has a running class; the new one has none.
    let resumes = 0;
    backend.onQuery = (query) => {
      if (query.table !== "sessions") return ok([]);
      resumes += 1;
      return ok(backend.auth.storedSession?.user.id === "user-1" ? sessionRow("old") : null);
    };
    // The new sign-in answers a round trip later, as it does over the network.
    const signIn = holdSignIn(backend);
    const rendered = renderLab(backend);
    await act(() => settle(10));
    // INITIAL_SESSION already counts as signed in, before the backend has confirmed the user.
    expect(resumes).toBe(1);
    expect(lab(rendered).snapshot.session?.id).toBe("old");
    await act(async () => {
      userCheck.resolve();
      await settle(10);
    });
    expect(backend.auth.signOutScopes).toEqual(["local"]);
    await act(async () => {
      signIn.resolve();
      await settle(10);
    });
    expect(backend.auth.signInCount).toBe(1);
    expect(backend.auth.storedSession?.user.id).toBe("user-2");
    expect(resumes).toBe(2);
    expect(lab(rendered).snapshot.session).toBeNull();
  });

  it.each<[number, boolean]>([
    [403, true],
    [400, false],
    [500, false],
  ])("a stored sign-in whose check fails with %i: replaced by a new anonymous user: %s", async (status, replaced) => {
    const backend = new FakeBackend();
    backend.auth.storedSession = backend.auth.newSession();
    backend.auth.getUserAnswer = () => ({ data: { user: null }, error: { status, message: "refused" } });
    const rendered = renderLab(backend);
    await act(() => settle(10));
    expect(backend.auth.signOutScopes).toEqual(replaced ? ["local"] : []);
    expect(backend.auth.signInCount).toBe(replaced ? 1 : 0);
    expect(backend.auth.storedSession?.user.id).toBe(replaced ? "user-2" : "user-1");
    expect(lab(rendered).snapshot.error).toBeNull();
  });

  it("offline with a stored sign-in: still signed in, and the resume failure becomes the error", async () => {
    const backend = new FakeBackend();
    backend.auth.storedSession = backend.auth.newSession();
    backend.auth.getUserAnswer = () => ({ data: { user: null }, error: { status: 0, message: "fetch failed" } });
    backend.onQuery = () => ({ data: null, error: { message: "TypeError: fetch failed", code: "" } });
    const rendered = renderLab(backend);
    await act(() => settle(10));
    expect(backend.auth.signOutScopes).toEqual([]);
    expect(backend.auth.signInCount).toBe(0);
    expect(lab(rendered).snapshot.error).toBe("No connection. Check your network.");
    expect(lab(rendered).snapshot.session).toBeNull();
  });

  it("a failed anonymous sign-in sets authFailed until a later SIGNED_OUT signs in again", async () => {
    const backend = new FakeBackend();
    const normal = backend.auth.signInAnswer;
    backend.auth.signInAnswer = () => fail("boom", 500);
    const rendered = renderLab(backend);
    await act(settle);
    expect(lab(rendered).authFailed).toBe(true);
    expect(backend.queriesOf("sessions")).toHaveLength(0);
    backend.auth.signInAnswer = normal;
    await act(async () => {
      backend.auth.emit("SIGNED_OUT", null);
      await settle();
    });
    expect(backend.auth.signInCount).toBe(2);
    expect(lab(rendered).authFailed).toBe(false);
    expect(backend.queriesOf("sessions")).toHaveLength(1);
  });

  it("unsubscribes from the sign-in events on unmount", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    expect(backend.auth.listeners.size).toBe(1);
    rendered.unmount();
    expect(backend.auth.listeners.size).toBe(0);
  });
});

describe("class lifecycle", () => {
  it("startClass clears the error, creates the class with a null title and shows the overlay", async () => {
    const backend = new FakeBackend();
    backend.onQuery = (query) => (query.table === "sessions" ? { data: null, error: { message: "SITE_LOCKED" } } : ok([]));
    backend.rpcAnswers.create_session = () => ok(sessionRow("s1"));
    const rendered = renderLab(backend);
    await act(settle);
    expect(lab(rendered).snapshot.error).toBe("Tavrolin is not available right now.");
    let answer: string | undefined = "unset";
    await act(async () => {
      answer = await lab(rendered).startClass();
    });
    expect(answer).toBeUndefined();
    expect(backend.rpcCallsOf("create_session")[0].args).toEqual({ p_title: null, p_start_id: expect.any(String) });
    expect(lab(rendered).snapshot.error).toBeNull();
    expect(lab(rendered).snapshot.session?.id).toBe("s1");
    expect(lab(rendered).snapshot.overlayVisible).toBe(true);
  });

  it("startClass clicked while the first sign-in is still answering waits for it, then creates the class", async () => {
    const backend = new FakeBackend();
    const signIn = holdSignIn(backend);
    backend.rpcAnswers.create_session = () => ok(sessionRow("s1"));
    const rendered = renderLab(backend);
    await act(settle);
    const { answer } = await startOnItsWay(rendered);
    expect(backend.rpcCallsOf("create_session")).toHaveLength(0);
    await act(async () => {
      signIn.resolve();
      await settle();
    });
    expect(await answer).toBeUndefined();
    expect(backend.rpcCallsOf("create_session")).toHaveLength(1);
    expect(lab(rendered).snapshot.session?.id).toBe("s1");
  });

  it.each([
    { answering: "a backend code", answer: () => fail("CODE_GENERATION_FAILED"), text: "Could not start the class. Couldn't create the class. Please try again.", creates: 1 },
    // No word from the backend: the click asks once more under the same name.
    {
      answering: "a network failure",
      answer: () => ({ data: null, error: { message: "TypeError: fetch failed" } }),
      text: "Could not start the class. No connection. Check your network.",
      creates: 2,
    },
    { answering: "an answer without a class", answer: () => ok(null), text: "Could not start the class. Something went wrong. Please try again.", creates: 1 },
    // The click's own create, and the one it sends anew for a class of its own, both read the class before its end.
    { answering: "the class this window just saw end", answer: () => ok(sessionRow("s1")), text: "Could not start the class. Something went wrong. Please try again.", creates: 2, endedBefore: true },
  ])("startClass with $answering answers the text and changes nothing", async ({ answer, text, creates, endedBefore }) => {
    const backend = new FakeBackend();
    let rendered: Rendered;
    if (endedBefore) {
      rendered = await startedClass(backend);
      await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
    } else {
      rendered = renderLab(backend);
      await act(settle);
    }
    backend.rpcAnswers.create_session = answer;
    const createsBefore = backend.rpcCallsOf("create_session").length;
    let result: string | undefined;
    await act(async () => {
      result = await lab(rendered).startClass();
    });
    expect(result).toBe(text);
    expect(backend.rpcCallsOf("create_session").length - createsBefore).toBe(creates);
    expect(lab(rendered).snapshot.session).toBeNull();
    expect(lab(rendered).ended?.id ?? null).toBe(endedBefore ? "s1" : null);
    expect(lab(rendered).snapshot.error).toBeNull();
  });

  it("endSession without a class resolves true and calls nothing", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    await expect(lab(rendered).endSession()).resolves.toBe(true);
    expect(backend.rpcCallsOf("end_session")).toHaveLength(0);
  });

  it("a failed end keeps the class with the error until dismissed", async () => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    backend.rpcAnswers.end_session = () => fail("FORBIDDEN", 403);
    let ended: boolean | undefined;
    await act(async () => {
      ended = await lab(rendered).endSession();
    });
    expect(ended).toBe(false);
    expect(backend.rpcCallsOf("end_session")[0].args).toEqual({ p_session_id: "s1" });
    expect(lab(rendered).snapshot.session?.id).toBe("s1");
    expect(lab(rendered).snapshot.error).toBe("You don't have permission to do this.");
    act(() => lab(rendered).dismissError());
    expect(lab(rendered).snapshot.error).toBeNull();
  });

  it.each([
    // The class closed at its expiry while the laptop slept, before the click: the row says when.
    { answering: "the closed row", answer: ok(sessionRow("s1", { status: "closed", closed_at: "2026-12-17T04:00:00Z" })), endedAt: "2026-12-17T04:00:00Z" },
    { answering: "no row", answer: ok(null), endedAt: null },
  ])("a successful end answering $answering removes the stored token and keeps a closed copy with the time it ended", async ({ answer, endedAt }) => {
    const backend = new FakeBackend();
    localStorage.setItem(remoteTokenStorageKey("s1"), token);
    const rendered = await startedClass(backend);
    backend.rpcAnswers.end_session = () => answer;
    act(() => lab(rendered).dispatch({ type: "create-remote" }));
    const before = Date.now();
    await act(async () => {
      await lab(rendered).endSession();
    });
    expect(localStorage.getItem(remoteTokenStorageKey("s1"))).toBeNull();
    expect(lab(rendered).snapshot.session).toBeNull();
    expect(lab(rendered).snapshot.overlayVisible).toBe(true);
    const ended = lab(rendered).ended!;
    expect(ended).toMatchObject({ id: "s1", status: "closed" });
    if (endedAt) expect(ended.closed_at).toBe(endedAt);
    else expect(Date.parse(ended.closed_at!)).toBeGreaterThanOrEqual(before);
    act(() => lab(rendered).dismissEnded());
    expect(lab(rendered).ended).toBeNull();
  });

  it("session_closed while end_session runs: ended keeps the first copy and the end still succeeds", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.create_session = () => ok(sessionRow("s1", { closed_at: null }));
    const rendered = await startedClass(backend);
    const { ending, endAnswer } = await endClosedByBackendMeanwhile(backend, rendered);
    const firstCopy = lab(rendered).ended;
    expect(firstCopy?.status).toBe("closed");
    expect(lab(rendered).snapshot.session).toBeNull();
    await act(async () => {
      endAnswer.resolve(ok(null));
      await settle();
    });
    await expect(ending).resolves.toBe(true);
    expect(lab(rendered).ended).toBe(firstCopy);
    expect(lab(rendered).snapshot.session).toBeNull();
  });

  it("a class that already carries closed_at keeps it when it ends", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.create_session = () => ok(sessionRow("s1", { closed_at: "2026-12-17T04:00:00Z" }));
    const rendered = await startedClass(backend);
    await act(async () => backend.channel("session:s1").broadcast("session_closed", null));
    expect(lab(rendered).ended?.closed_at).toBe("2026-12-17T04:00:00Z");
  });

  describe("a class closed while the page was away from its channel", () => {
    // The end's broadcast went out while the page was cut off: only the class's own row, read after
    // each join, can tell.
    const classRowRead = (query: QueryRecord) => query.table === "sessions" && query.filters.some(([op, column]) => op === "eq" && column === "id");
    // Closed by the backend long before the page learns of it (its expiry, say, while the laptop slept).
    const closedRow = sessionRow("s1", { status: "closed", closed_at: "2026-12-17T04:00:00Z" });
    // An end the row gives no readable time for takes the moment the page learned of it, as the broadcast's does.
    const whenLearned = "when the page learned of it";

    it.each([
      { row: "says it is closed", answer: ok(closedRow), endedAt: closedRow.closed_at, then: "ends as by the end's broadcast, at the row's close time" },
      { row: "says it is closed with no close time", answer: ok(sessionRow("s1", { status: "closed" })), endedAt: whenLearned, then: "ends as by the end's broadcast" },
      { row: "says it is closed at a time that is no time", answer: ok({ ...closedRow, closed_at: "yesterday" }), endedAt: whenLearned, then: "ends as by the end's broadcast" },
      { row: "says it is active", answer: ok(sessionRow("s1")), endedAt: null, then: "goes on" },
      { row: "says active, past an expiry this device's clock has passed", answer: ok(sessionRow("s1", { expires_at: "2020-01-01T00:00:00Z" })), endedAt: null, then: "goes on" },
      { row: "is not there (a read under another sign-in)", answer: ok(null), endedAt: null, then: "goes on" },
      { row: "read fails", answer: fail("FORBIDDEN", 403), endedAt: null, then: "goes on, and no error shows" },
      { row: "read is lost on the network", answer: fail("Failed to fetch", 0), endedAt: null, then: "goes on, and no error shows" },
    ])("after a rejoin, a class whose row $row $then", async ({ answer, endedAt }) => {
      const ends = endedAt !== null;
      const backend = new FakeBackend();
      const shell = fakeShell(true);
      localStorage.setItem(remoteTokenStorageKey("s1"), token);
      const rendered = await startedClass(backend, "s1", shell);
      // The teacher hid the overlay: only the end may show it again.
      await act(async () => shell.send("toggle-chat"));
      expect(lab(rendered).snapshot.overlayVisible).toBe(false);
      // The first join finds the class running; the rejoin after the page was away finds its row as given.
      const reads = [ok(sessionRow("s1")), answer];
      backend.onQuery = (query) => (classRowRead(query) ? reads[backend.queries.filter(classRowRead).length - 1] : ok([]));
      let rejoined = 0;
      for (const join of ["first join", "rejoin"]) {
        rejoined = Date.now();
        await act(async () => {
          backend.channel("session:s1").status("SUBSCRIBED");
          await settle();
        });
        expect(lab(rendered).snapshot.session?.id ?? null, join).toBe(join === "rejoin" && ends ? null : "s1");
      }
      const readsSent = backend.queries.filter(classRowRead);
      expect(readsSent).toHaveLength(2);
      expect(readsSent[1].filters).toEqual([["eq", "id", "s1"]]);
      expect(lab(rendered).snapshot.error).toBeNull();
      expect(localStorage.getItem(remoteTokenStorageKey("s1"))).toBe(ends ? null : token);
      const ended = lab(rendered).ended;
      expect(ended).toEqual(ends ? { ...sessionRow("s1"), status: "closed", closed_at: endedAt === whenLearned ? expect.any(String) : endedAt } : null);
      if (endedAt === whenLearned) {
        expect(Date.parse(ended!.closed_at!)).toBeGreaterThanOrEqual(rejoined);
        expect(Date.parse(ended!.closed_at!)).toBeLessThanOrEqual(Date.now());
      }
      expect(lab(rendered).snapshot.overlayVisible).toBe(ends);
      expect(backend.liveChannels("session:s1")).toHaveLength(ends ? 0 : 1);
    });

    it("a read that answers closed after its class ended and another started leaves the other class alone", async () => {
      const backend = new FakeBackend();
      const read = deferred<Answer>();
      backend.onQuery = (query) => (classRowRead(query) ? read.promise : ok([]));
      const rendered = await startedClass(backend);
      await act(async () => {
        backend.channel("session:s1").status("SUBSCRIBED");
        await settle();
      });
      await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
      const firstEnd = lab(rendered).ended;
      backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
      await act(async () => {
        expect(await lab(rendered).startClass()).toBeUndefined();
      });
      await act(async () => {
        read.resolve(ok(closedRow));
        await settle();
      });
      expect(lab(rendered).snapshot.session?.id).toBe("s2");
      expect(lab(rendered).ended).toBeNull();
      expect(firstEnd?.id).toBe("s1");
    });
  });

  it("starting again clears ended", async () => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
    expect(lab(rendered).ended).not.toBeNull();
    backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await act(async () => {
      await lab(rendered).startClass();
    });
    expect(lab(rendered).ended).toBeNull();
  });

  it("setTheme stores the theme, which the next controller reads", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    expect(lab(rendered).snapshot.theme).toBe("dark");
    act(() => lab(rendered).setTheme("light"));
    expect(lab(rendered).snapshot.theme).toBe("light");
    expect(localStorage.getItem(themeStorageKey)).toBe("light");
    expect(renderLab(new FakeBackend()).result.current.snapshot.theme).toBe("light");
  });

  it("keeps the identity of the members the screens depend on", async () => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    const first = lab(rendered);
    rendered.rerender();
    const second = lab(rendered);
    expect(second).not.toBe(first);
    for (const member of ["dispatch", "startClass", "endSession", "setTheme", "loadPastClasses", "loadQuestions", "createPoll", "closePoll"] as const) {
      expect(second[member], member).toBe(first[member]);
    }
    expect(second.snapshot).not.toBe(first.snapshot);
    expect(second.snapshot).toEqual(first.snapshot);
  });
});

describe("late answers never undo a newer class", () => {
  // The backend answers a start of a teacher whose class still runs with that class.
  it.each<[string, "lookup" | "start", Answer, string]>([
    ["no class", "lookup", ok(null), "s1"],
    ["no class", "start", ok(null), "s1"],
    ["a class still running", "lookup", ok(sessionRow("running")), "running"],
    ["a class still running", "start", ok(sessionRow("running")), "running"],
    ["a failure", "lookup", fail("SITE_LOCKED"), "s1"],
    ["a failure", "start", fail("SITE_LOCKED"), "s1"],
  ])("a start clicked before the resume lookup answered sends its create at once; the lookup answering %s, the %s answering first", async (_name, first, lookupAnswer, shown) => {
    const backend = new FakeBackend();
    const lookup = deferred<Answer>();
    const create = deferred<Answer>();
    backend.onQuery = (query) => (query.table === "sessions" ? lookup.promise : ok([]));
    backend.rpcAnswers.create_session = () => create.promise;
    const rendered = renderLab(backend);
    await act(settle);
    const { answer: started } = await startOnItsWay(rendered);
    expect(backend.rpcCallsOf("create_session")).toHaveLength(1);
    const answerLookup = () => lookup.resolve(lookupAnswer);
    const answerStart = () => create.resolve(ok(sessionRow(shown)));
    await act(async () => {
      (first === "lookup" ? answerLookup : answerStart)();
      await settle();
    });
    await act(async () => {
      (first === "lookup" ? answerStart : answerLookup)();
      await settle();
    });
    expect(await started).toBeUndefined();
    expect(lab(rendered).snapshot.session?.id).toBe(shown);
    // An error from before the class came into view is not this class's.
    expect(lab(rendered).snapshot.error).toBeNull();
    expect(backend.rpcCallsOf("create_session")).toHaveLength(1);
    expect(backend.queriesOf("sessions")).toHaveLength(1);
  });

  describe("a start whose answer comes after the screen it was clicked on has gone", () => {
    // On a slow network: "Start class" is clicked, the resume lookup then shows the class still
    // running from before, and the teacher ends it before the start answers, with that class (read
    // before the end) or with one the backend made after it.
    it.each([
      { answer: "the class just ended", made: "running", then: "no other click", clickAgain: false },
      { answer: "a class made after the end", made: "after", then: "no other click", clickAgain: false },
      { answer: "the class just ended", made: "running", then: "a click after New class joined it", clickAgain: true },
      { answer: "a class made after the end", made: "after", then: "a click after New class joined it", clickAgain: true },
    ])("answering $answer, $then: no class shows by itself, and a click that joined gets a running class of its own", async ({ made, clickAgain }) => {
      const backend = new FakeBackend();
      const lookup = deferred<Answer>();
      const create = deferred<Answer>();
      backend.onQuery = (query) => (query.table === "sessions" ? lookup.promise : ok([]));
      backend.rpcAnswers.create_session = () => create.promise;
      backend.rpcAnswers.end_session = () => ok(null);
      const rendered = renderLab(backend);
      await act(settle);
      const first = await startOnItsWay(rendered);
      await act(async () => {
        lookup.resolve(ok(sessionRow("running")));
        await settle();
      });
      expect(lab(rendered).snapshot.session?.id).toBe("running");
      await act(async () => {
        expect(await lab(rendered).endSession()).toBe(true);
      });
      expect(lab(rendered).ended?.id).toBe("running");

      let second: { answer: Promise<string | undefined> } | undefined;
      if (clickAgain) {
        act(() => lab(rendered).dismissEnded());
        second = await startOnItsWay(rendered);
        // It joins the start still out instead of sending one of its own.
        expect(backend.rpcCallsOf("create_session")).toHaveLength(1);
        backend.rpcAnswers.create_session = () => ok(sessionRow("fresh"));
      }
      await act(async () => {
        create.resolve(ok(sessionRow(made)));
        await settle();
      });

      // The first click's screen has gone: it answers a text, which tells its caller that no class
      // of its started (the control window must not step aside).
      expect(await first.answer).toEqual(expect.any(String));
      if (!second) {
        expect(lab(rendered).snapshot.session).toBeNull();
        expect(lab(rendered).ended?.id).toBe("running");
        expect(backend.rpcCallsOf("create_session")).toHaveLength(1);
        return;
      }
      expect(await second.answer).toBeUndefined();
      // A class this window saw end never shows as running: that click asks anew, under a new name.
      const shown = made === "running" ? "fresh" : made;
      expect(lab(rendered).snapshot.session?.id).toBe(shown);
      expect(lab(rendered).ended).toBeNull();
      const names = backend.rpcCallsOf("create_session").map((call) => call.args.p_start_id);
      expect(names).toHaveLength(made === "running" ? 2 : 1);
      expect(new Set(names).size).toBe(names.length);
    });
  });

  /** A class ended by the backend, then a new sign-in whose resume lookup is held until `lookup` answers. */
  async function endedWithLookupOut(backend: FakeBackend) {
    const rendered = await startedClass(backend);
    await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
    const lookup = deferred<Answer>();
    backend.onQuery = (query) => (query.table === "sessions" ? lookup.promise : ok([]));
    await signOutAndInAgain(backend);
    expect(backend.queriesOf("sessions")).toHaveLength(2);
    return { rendered, lookup };
  }

  it.each<[string, Answer]>([
    ["no class", ok(null)],
    ["an older class", ok(sessionRow("older"))],
    ["a failure", fail("SITE_LOCKED")],
  ])("a resume lookup answering %s after a start made its class leaves the started class", async (_name, late) => {
    const backend = new FakeBackend();
    const { rendered, lookup } = await endedWithLookupOut(backend);
    backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await act(async () => {
      expect(await lab(rendered).startClass()).toBeUndefined();
    });
    expect(lab(rendered).snapshot.session?.id).toBe("s2");
    await act(async () => {
      lookup.resolve(late);
      await settle();
    });
    expect(lab(rendered).snapshot.session?.id).toBe("s2");
    expect(lab(rendered).snapshot.error).toBeNull();
    expect(backend.rpcCallsOf("create_session")).toHaveLength(2);
  });

  it("a resume lookup that found the class, answering after that class ended, does not bring it back", async () => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    const lookup = deferred<Answer>();
    backend.onQuery = (query) => (query.table === "sessions" ? lookup.promise : ok([]));
    await signOutAndInAgain(backend);
    expect(backend.queriesOf("sessions")).toHaveLength(2);
    await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
    // The lookup read the table while the class still ran.
    await act(async () => {
      lookup.resolve(ok(sessionRow("s1")));
      await settle();
    });
    expect(lab(rendered).snapshot.session).toBeNull();
    expect(lab(rendered).ended?.id).toBe("s1");
  });

  it.each([
    { late: "succeeds", answer: ok(null), then: "runs", secondEnds: false },
    { late: "fails", answer: fail("FORBIDDEN", 403), then: "runs", secondEnds: false },
    { late: "is lost on the network", answer: fail("Failed to fetch", 0), then: "runs", secondEnds: false },
    // Every class this window saw end counts, not only the last one.
    { late: "is lost on the network", answer: fail("Failed to fetch", 0), then: "has ended too", secondEnds: true },
  ])("an end that $late after the backend closed its class, while another class started and $then, did what was asked and leaves the other class alone", async ({ answer, secondEnds }) => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    const { ending, endAnswer } = await endClosedByBackendMeanwhile(backend, rendered);
    backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await act(async () => {
      expect(await lab(rendered).startClass()).toBeUndefined();
    });
    if (secondEnds) await act(async () => backend.channel("session:s2").broadcast("session_closed", {}));
    await act(async () => {
      endAnswer.resolve(answer);
      await settle();
    });
    await expect(ending).resolves.toBe(true);
    expect(lab(rendered).snapshot.session?.id ?? null).toBe(secondEnds ? null : "s2");
    expect(lab(rendered).ended?.id ?? null).toBe(secondEnds ? "s2" : null);
    expect(lab(rendered).snapshot.error).toBeNull();
    expect(backend.liveChannels("session:s2")).toHaveLength(secondEnds ? 0 : 1);
  });

  it.each<[string, Answer, boolean]>([
    ["succeeds", ok(null), true],
    ["fails", fail("FORBIDDEN", 403), false],
  ])("an end that %s after a new sign-in resumed another class, its own still running, blames nobody", async (_name, late, resolved) => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    const endAnswer = deferred<Answer>();
    backend.rpcAnswers.end_session = () => endAnswer.promise;
    let ending!: Promise<boolean>;
    act(() => {
      ending = lab(rendered).endSession();
    });
    backend.onQuery = (query) => (query.table === "sessions" ? ok(sessionRow("other")) : ok([]));
    await signOutAndInAgain(backend);
    expect(lab(rendered).snapshot.session?.id).toBe("other");
    await act(async () => {
      endAnswer.resolve(late);
      await settle();
    });
    await expect(ending).resolves.toBe(resolved);
    expect(lab(rendered).snapshot.session?.id).toBe("other");
    expect(lab(rendered).snapshot.error).toBeNull();
  });
});

describe("loaders", () => {
  it("past classes: one query when there is none", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    const before = backend.queries.length;
    await expect(lab(rendered).loadPastClasses()).resolves.toEqual([]);
    expect(backend.queries.slice(before)).toHaveLength(1);
    expect(backend.queries[before]).toMatchObject({
      table: "sessions",
      filters: [["eq", "status", "closed"]],
      order: { column: "created_at", ascending: false },
      limit: 100,
    });
  });

  it("past classes count only questions that are not hidden, in the order of the classes", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    const closed = [sessionRow("b", { status: "closed" }), sessionRow("a", { status: "closed" })];
    backend.onQuery = (query) =>
      query.table === "sessions"
        ? ok(closed)
        : ok([
            { session_id: "a", status: "answered", votes_count: 3 },
            { session_id: "a", status: "active", votes_count: 2 },
            { session_id: "a", status: "hidden", votes_count: 50 },
            { session_id: "b", status: "hidden", votes_count: 4 },
          ]);
    const entries = await lab(rendered).loadPastClasses();
    expect(entries).toEqual([
      { session: closed[0], questions: 0, answered: 0, votes: 0 },
      { session: closed[1], questions: 2, answered: 1, votes: 5 },
    ]);
    const questionsQuery = backend.queriesOf("questions").at(-1)!;
    expect(questionsQuery).toMatchObject({ columns: "session_id, status, votes_count", filters: [["in", "session_id", ["b", "a"]]] });
    expect(questionsQuery.order).toBeUndefined();
    expect(questionsQuery.limit).toBeUndefined();
  });

  it.each(["sessions", "questions"])("past classes reject with the mapped text when the %s query fails", async (failing) => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    backend.onQuery = (query) =>
      query.table === failing ? fail("RATE_LIMITED", 429) : ok(query.table === "sessions" ? [sessionRow("a", { status: "closed" })] : []);
    await expect(lab(rendered).loadPastClasses()).rejects.toThrow("You're going too fast. Try again in a few seconds.");
  });

  it("loadQuestions reads every row of one class, hidden included, and rejects with the mapped text", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    const rows = [question("q1"), question("q2", { status: "hidden" })];
    backend.onQuery = () => ok(rows);
    await expect(lab(rendered).loadQuestions("s7")).resolves.toEqual(rows);
    expect(backend.queries.at(-1)).toMatchObject({
      table: "questions",
      columns: "id, session_id, body, status, votes_count, created_at, answered_at",
      filters: [["eq", "session_id", "s7"]],
    });
    backend.onQuery = () => ok(null);
    await expect(lab(rendered).loadQuestions("s7")).resolves.toEqual([]);
    backend.onQuery = () => ({ data: null, error: { message: "Failed to fetch" } });
    await expect(lab(rendered).loadQuestions("s7")).rejects.toThrow("No connection. Check your network.");
  });
});

describe("status changes", () => {
  async function classWithQuestion(backend: FakeBackend, row: QuestionRow) {
    backend.onQuery = (query) => (query.table === "questions" ? ok([row]) : ok(null));
    return startedClass(backend);
  }

  it("marks answered at once, sends status alone, and keeps the local row on success", async () => {
    const backend = new FakeBackend();
    const rendered = await classWithQuestion(backend, question("q1"));
    const before = Date.now();
    backend.onQuery = () => ok(null);
    await act(async () => {
      lab(rendered).dispatch({ type: "set-status", id: "q1", status: "answered" });
      await settle();
    });
    const shown = lab(rendered).snapshot.questions[0];
    expect(shown.status).toBe("answered");
    expect(Date.parse(shown.answered_at!)).toBeGreaterThanOrEqual(before);
    const update = backend.queriesOf("questions", "update")[0];
    expect(update).toMatchObject({ values: { status: "answered" }, filters: [["eq", "id", "q1"]] });
  });

  it("reopening clears answered_at locally at once", async () => {
    const backend = new FakeBackend();
    const rendered = await classWithQuestion(backend, question("q1", { status: "answered", answered_at: "2026-12-17T03:30:00Z" }));
    const update = deferred<Answer>();
    backend.onQuery = () => update.promise;
    await act(async () => lab(rendered).dispatch({ type: "set-status", id: "q1", status: "active" }));
    expect(lab(rendered).snapshot.questions[0]).toMatchObject({ status: "active", answered_at: null });
  });

  it("a failed update restores the row as it was found, over a broadcast merged meanwhile", async () => {
    const backend = new FakeBackend();
    const original = question("q1", { votes_count: 1 });
    const rendered = await classWithQuestion(backend, original);
    const update = deferred<Answer>();
    backend.onQuery = () => update.promise;
    await act(async () => lab(rendered).dispatch({ type: "set-status", id: "q1", status: "answered" }));
    await act(async () => backend.channel("session:s1").broadcast("question_upserted", { id: "q1", votes_count: 9 }));
    expect(lab(rendered).snapshot.questions[0]).toMatchObject({ status: "answered", votes_count: 9 });
    await act(async () => {
      update.resolve(fail("SESSION_CLOSED"));
      await settle();
    });
    expect(lab(rendered).snapshot.questions[0]).toEqual(original);
    expect(lab(rendered).snapshot.error).toBe("This class has ended.");
  });

  it("a failed update answered after the class was closed and a new one started puts nothing back and blames nobody", async () => {
    const backend = new FakeBackend();
    const rendered = await classWithQuestion(backend, question("q1"));
    const update = deferred<Answer>();
    backend.onQuery = (query) => (query.table === "questions" && query.op === "update" ? update.promise : ok([question("n1", { session_id: "s2" })]));
    await act(async () => lab(rendered).dispatch({ type: "set-status", id: "q1", status: "answered" }));
    await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
    backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await act(async () => {
      expect(await lab(rendered).startClass()).toBeUndefined();
      await settle();
    });
    expect(lab(rendered).snapshot.questions.map((q) => q.id)).toEqual(["n1"]);
    await act(async () => {
      update.resolve(fail("SESSION_CLOSED"));
      await settle();
    });
    expect(lab(rendered).snapshot.questions.map((q) => q.id)).toEqual(["n1"]);
    expect(lab(rendered).snapshot.error).toBeNull();
  });

  it("an unknown question changes nothing and calls nothing", async () => {
    const backend = new FakeBackend();
    const rendered = await classWithQuestion(backend, question("q1"));
    const shownBefore = lab(rendered).snapshot.questions;
    await act(async () => lab(rendered).dispatch({ type: "set-status", id: "nope", status: "answered" }));
    expect(backend.queriesOf("questions", "update")).toHaveLength(0);
    expect(lab(rendered).snapshot.questions).toEqual(shownBefore);
    expect(lab(rendered).snapshot.error).toBeNull();
  });
});

describe("polls and reactions", () => {
  const openPoll = { id: "p1", status: "open", question: "Ready?", options: ["Yes", "No"], counts: [0, 0], total: 0 };
  const closedPoll = { ...openPoll, status: "closed" };

  it("reads the poll and the reactions for the class, and again on every SUBSCRIBED", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.get_session_poll = () => ok({ poll: openPoll });
    backend.rpcAnswers.get_question_reactions = () => ok({ reactions: { q1: { like: 2 } } });
    const rendered = await startedClass(backend);
    expect(lab(rendered).snapshot.poll).toEqual({ poll: openPoll, busy: false, error: null });
    expect(lab(rendered).snapshot.reactions).toEqual({ q1: { like: 2 } });
    expect(backend.rpcCallsOf("get_session_poll")[0].args).toEqual({ p_session_id: "s1" });
    backend.rpcAnswers.get_session_poll = () => ok({ poll: null });
    backend.rpcAnswers.get_question_reactions = () => ok({});
    await act(async () => {
      backend.channel("session:s1").status("SUBSCRIBED");
      await settle();
    });
    expect(lab(rendered).snapshot.poll.poll).toBeNull();
    expect(lab(rendered).snapshot.reactions).toEqual({});
  });

  it("failed reads keep the earlier values", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.get_session_poll = () => ok({ poll: openPoll });
    backend.rpcAnswers.get_question_reactions = () => ok({ reactions: { q1: { wow: 1 } } });
    const rendered = await startedClass(backend);
    backend.rpcAnswers.get_session_poll = () => fail("FORBIDDEN");
    backend.rpcAnswers.get_question_reactions = () => fail("FORBIDDEN");
    await act(async () => {
      backend.channel("session:s1").status("SUBSCRIBED");
      await settle();
    });
    expect(lab(rendered).snapshot.poll.poll).toEqual(openPoll);
    expect(lab(rendered).snapshot.reactions).toEqual({ q1: { wow: 1 } });
  });

  it("drops the answers of a read for a class that is no longer current", async () => {
    const backend = new FakeBackend();
    const pollAnswer = deferred<Answer>();
    backend.rpcAnswers.get_session_poll = () => pollAnswer.promise;
    backend.rpcAnswers.get_question_reactions = () => ok({ reactions: { q1: { like: 1 } } });
    const rendered = await startedClass(backend);
    await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
    await act(async () => {
      pollAnswer.resolve(ok({ poll: openPoll }));
      await settle();
    });
    expect(lab(rendered).snapshot.poll.poll).toBeNull();
    expect(lab(rendered).snapshot.reactions).toEqual({});
  });

  it("a late open never revives a closed poll of the same id; another id replaces it", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.create_poll = () => ok(openPoll);
    backend.rpcAnswers.close_poll = () => ok(closedPoll);
    const rendered = await startedClass(backend);
    await act(async () => {
      await lab(rendered).createPoll("Ready?", ["Yes", "No"]);
    });
    expect(backend.rpcCallsOf("create_poll")[0].args).toEqual({ p_session_id: "s1", p_question: "Ready?", p_options: ["Yes", "No"] });
    await act(async () => {
      await lab(rendered).closePoll();
    });
    expect(backend.rpcCallsOf("close_poll")[0].args).toEqual({ p_poll_id: "p1" });
    const channel = backend.channel("session:s1");
    await act(async () => channel.broadcast("poll_upserted", { ...openPoll, counts: [1, 0], total: 1 }));
    expect(lab(rendered).snapshot.poll.poll).toEqual(closedPoll);
    await act(async () => channel.broadcast("poll_upserted", { status: "open" }));
    expect(lab(rendered).snapshot.poll.poll).toEqual(closedPoll);
    const next = { ...openPoll, id: "p2" };
    await act(async () => channel.broadcast("poll_upserted", next));
    expect(lab(rendered).snapshot.poll.poll).toEqual(next);
    await act(async () => channel.broadcast("poll_upserted", { ...next, status: "closed" }));
    expect(lab(rendered).snapshot.poll.poll?.status).toBe("closed");
  });

  it("the late-open rule sees a close made in the same tick, before any render", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.create_poll = () => ok(openPoll);
    const rendered = await startedClass(backend);
    await act(async () => {
      await lab(rendered).createPoll("Ready?", ["Yes", "No"]);
    });
    const channel = backend.channel("session:s1");
    await act(async () => {
      channel.broadcast("poll_upserted", closedPoll);
      channel.broadcast("poll_upserted", openPoll);
    });
    expect(lab(rendered).snapshot.poll.poll).toEqual(closedPoll);
  });

  describe("answers that arrive after a newer poll event", () => {
    const secondPoll = { ...openPoll, id: "p2", question: "Next?" };

    /** A class whose poll p1 is open, with the re-read that a reconnect sends still out. */
    async function reconnectReadingPoll(reread: Promise<Answer>) {
      const backend = new FakeBackend();
      backend.rpcAnswers.get_session_poll = () => ok({ poll: openPoll });
      backend.rpcAnswers.get_question_reactions = () => ok({ reactions: {} });
      const rendered = await startedClass(backend);
      expect(lab(rendered).snapshot.poll.poll).toEqual(openPoll);
      backend.rpcAnswers.get_session_poll = () => reread;
      await act(async () => {
        backend.channel("session:s1").status("SUBSCRIBED");
        await settle();
      });
      return { backend, rendered };
    }

    it.each<[string, (backend: FakeBackend, rendered: Rendered) => Promise<void>, unknown]>([
      [
        "the teacher closed the poll",
        async (backend, rendered) => {
          backend.rpcAnswers.close_poll = () => ok(closedPoll);
          await lab(rendered).closePoll();
        },
        closedPoll,
      ],
      [
        "the teacher launched another poll",
        async (backend, rendered) => {
          backend.rpcAnswers.create_poll = () => ok(secondPoll);
          await lab(rendered).createPoll("Next?", ["Yes", "No"]);
        },
        secondPoll,
      ],
      [
        "a broadcast closed the poll",
        async (backend) => backend.channel("session:s1").broadcast("poll_upserted", closedPoll),
        closedPoll,
      ],
    ])("a reconnect's re-read answering after %s does not undo it", async (_name, newer, shown) => {
      const reread = deferred<Answer>();
      const { backend, rendered } = await reconnectReadingPoll(reread.promise);
      await act(async () => {
        await newer(backend, rendered);
        await settle();
      });
      expect(lab(rendered).snapshot.poll.poll).toEqual(shown);
      await act(async () => {
        reread.resolve(ok({ poll: openPoll }));
        await settle();
      });
      expect(lab(rendered).snapshot.poll.poll).toEqual(shown);
    });

    it("a launch's answer after a broadcast of that poll with votes keeps the votes", async () => {
      const backend = new FakeBackend();
      const created = deferred<Answer>();
      backend.rpcAnswers.create_poll = () => created.promise;
      const rendered = await startedClass(backend);
      let launched!: Promise<boolean>;
      act(() => {
        launched = lab(rendered).createPoll("Ready?", ["Yes", "No"]);
      });
      const voted = { ...openPoll, counts: [2, 1], total: 3 };
      await act(async () => backend.channel("session:s1").broadcast("poll_upserted", voted));
      await act(async () => {
        created.resolve(ok(openPoll));
        await settle();
      });
      await expect(launched).resolves.toBe(true);
      expect(lab(rendered).snapshot.poll).toEqual({ poll: voted, busy: false, error: null });
    });

    it("a close's answer after another poll was launched elsewhere leaves the new poll", async () => {
      const backend = new FakeBackend();
      backend.rpcAnswers.create_poll = () => ok(openPoll);
      const closed = deferred<Answer>();
      backend.rpcAnswers.close_poll = () => closed.promise;
      const rendered = await startedClass(backend);
      await act(async () => {
        await lab(rendered).createPoll("Ready?", ["Yes", "No"]);
      });
      let closing!: Promise<void>;
      act(() => {
        closing = lab(rendered).closePoll();
      });
      await act(async () => backend.channel("session:s1").broadcast("poll_upserted", secondPoll));
      await act(async () => {
        closed.resolve(ok(closedPoll));
        await closing;
        await settle();
      });
      expect(lab(rendered).snapshot.poll.poll).toEqual(secondPoll);
    });

    it.each<[string, "create_poll" | "close_poll", Answer]>([
      ["a launch", "create_poll", ok(openPoll)],
      ["a failed launch", "create_poll", fail("POLL_OPTIONS_COUNT")],
      ["a close", "close_poll", ok(closedPoll)],
      ["a failed close", "close_poll", fail("POLL_NOT_FOUND")],
    ])("%s answered after the class ended and another started shows nothing in the new class", async (_name, procedure, late) => {
      const backend = new FakeBackend();
      backend.rpcAnswers.create_poll = () => ok(openPoll);
      const rendered = await startedClass(backend);
      if (procedure === "close_poll") {
        await act(async () => {
          await lab(rendered).createPoll("Ready?", ["Yes", "No"]);
        });
      }
      const answer = deferred<Answer>();
      backend.rpcAnswers[procedure] = () => answer.promise;
      let pending!: Promise<unknown>;
      act(() => {
        pending = procedure === "create_poll" ? lab(rendered).createPoll("Ready?", ["Yes", "No"]) : lab(rendered).closePoll();
      });
      await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
      backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
      await act(async () => {
        await lab(rendered).startClass();
        await settle();
      });
      await act(async () => {
        answer.resolve(late);
        await pending;
        await settle();
      });
      expect(lab(rendered).snapshot.session?.id).toBe("s2");
      expect(lab(rendered).snapshot.poll).toEqual({ poll: null, busy: false, error: null });
    });
  });

  it("reaction broadcasts replace one question's counts", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.get_question_reactions = () => ok({ reactions: { q1: { like: 1 }, q2: { wow: 2 } } });
    const rendered = await startedClass(backend);
    const channel = backend.channel("session:s1");
    await act(async () => channel.broadcast("question_reactions", { question_id: "q1", reactions: { love: 3 } }));
    await act(async () => channel.broadcast("question_reactions", { reactions: { love: 9 } }));
    await act(async () => channel.broadcast("question_reactions", { question_id: "q2" }));
    expect(lab(rendered).snapshot.reactions).toEqual({ q1: { love: 3 }, q2: {} });
  });

  it("createPoll without a class resolves false without a call; closePoll without an open poll makes no call", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    await expect(lab(rendered).createPoll("Q", ["a", "b"])).resolves.toBe(false);
    await lab(rendered).closePoll();
    expect(backend.rpcCallsOf("create_poll")).toHaveLength(0);
    expect(backend.rpcCallsOf("close_poll")).toHaveLength(0);
  });

  it("create and close failures show the mapped text; busy is true only while a call runs", async () => {
    const backend = new FakeBackend();
    const created = deferred<Answer>();
    backend.rpcAnswers.create_poll = () => created.promise;
    const rendered = await startedClass(backend);
    let outcome!: Promise<boolean>;
    act(() => {
      outcome = lab(rendered).createPoll("Q", ["a"]);
    });
    expect(lab(rendered).snapshot.poll.busy).toBe(true);
    await act(async () => {
      created.resolve(fail("POLL_OPTIONS_COUNT"));
      await settle();
    });
    await expect(outcome).resolves.toBe(false);
    expect(lab(rendered).snapshot.poll).toEqual({ poll: null, busy: false, error: "A poll needs 2 to 4 answers." });

    backend.rpcAnswers.create_poll = () => ok(null);
    await act(async () => {
      await lab(rendered).createPoll("Q", ["a", "b"]);
    });
    expect(lab(rendered).snapshot.poll.error).toBe("Something went wrong. Please try again.");

    backend.rpcAnswers.create_poll = () => ok(openPoll);
    backend.rpcAnswers.close_poll = () => fail("POLL_NOT_FOUND");
    await act(async () => {
      await lab(rendered).createPoll("Q", ["a", "b"]);
      await lab(rendered).closePoll();
    });
    expect(lab(rendered).snapshot.poll).toEqual({ poll: openPoll, busy: false, error: "This poll is no longer available." });
  });
});

describe("phone remote", () => {
  it("counts accepted commands per class and shows the overlay for all but close", async () => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    const remote = backend.channel("remote:s1");
    expect(remote.options).toEqual({ config: { private: true } });
    expect(remote.subscribed).toBe(true);

    await act(async () => {
      for (const _ of [1, 2, 3]) remote.broadcast("remote_command", { command: "down" });
    });
    expect(lab(rendered).snapshot.remote.last).toEqual({ seq: 3, command: "down" });
    expect(lab(rendered).snapshot.remote.recent?.map((c) => c.seq)).toEqual([1, 2, 3]);

    for (const payload of [{ command: "sideways" }, {}, { command: "" }, null, { command: ["up"] }]) {
      await act(async () => remote.broadcast("remote_command", payload));
    }
    expect(lab(rendered).snapshot.remote.last?.seq).toBe(3);

    await act(async () => backend.channel("remote:s1").broadcast("remote_command", { command: "close" }));
    expect(lab(rendered).snapshot.remote.last).toEqual({ seq: 4, command: "close" });
    expect(lab(rendered).snapshot.overlayVisible).toBe(true);

    // A new class starts counting again.
    backend.rpcAnswers.end_session = () => ok(null);
    backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await act(async () => {
      await lab(rendered).endSession();
      await lab(rendered).startClass();
      await settle();
    });
    expect(backend.liveChannels("remote:s1")).toHaveLength(0);
    expect(lab(rendered).snapshot.remote.last).toBeNull();
    // A command still arriving on the old class's channel counts for nothing.
    await act(async () => remote.broadcast("remote_command", { command: "down" }));
    expect(lab(rendered).snapshot.remote.last).toBeNull();
    await act(async () => backend.channel("remote:s2").broadcast("remote_command", { command: "up" }));
    expect(lab(rendered).snapshot.remote.last).toEqual({ seq: 1, command: "up" });
  });

  it("does not subscribe a remote channel whose class ended while setAuth ran", async () => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    const auth = deferred<void>();
    backend.setAuth = () => auth.promise;
    backend.rpcAnswers.end_session = () => ok(null);
    backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await act(async () => {
      await lab(rendered).endSession();
      await lab(rendered).startClass();
    });
    await act(async () => {
      await lab(rendered).endSession();
    });
    await act(async () => {
      auth.resolve();
      await settle();
    });
    const [second] = backend.channels.filter((channel) => channel.name === "remote:s2");
    expect(second.removed).toBe(true);
    expect(second.subscribed).toBe(false);
  });

  it("close keeps a hidden overlay hidden; open shows it", async () => {
    const backend = new FakeBackend();
    const shell = fakeShell(true);
    const rendered = await startedClass(backend, "s1", shell);
    await act(async () => shell.send("toggle-chat"));
    expect(lab(rendered).snapshot.overlayVisible).toBe(false);
    const remote = backend.channel("remote:s1");
    await act(async () => remote.broadcast("remote_command", { command: "close" }));
    expect(lab(rendered).snapshot.overlayVisible).toBe(false);
    await act(async () => remote.broadcast("remote_command", { command: "open" }));
    expect(lab(rendered).snapshot.overlayVisible).toBe(true);
  });

  it("creates a token, stores it and publishes its link", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.create_remote_token = () => ok(token);
    const rendered = await startedClass(backend);
    expect(lab(rendered).snapshot.remote).toEqual({ url: null, creating: false, error: null, last: null, recent: [] });
    await act(async () => {
      lab(rendered).dispatch({ type: "create-remote" });
      await settle();
    });
    expect(backend.rpcCallsOf("create_remote_token")[0].args).toEqual({ p_session_id: "s1" });
    expect(lab(rendered).snapshot.remote.url).toBe(`${studentSite}/r/${token}`);
    expect(localStorage.getItem(remoteTokenStorageKey("s1"))).toBe(token);
  });

  it.each<[string, () => Answer, string]>([
    ["an error", () => fail("FORBIDDEN"), "Could not create the remote. You don't have permission to do this."],
    ["an answer that is not a text", () => ok({ token }), "Could not create the remote. Something went wrong. Please try again."],
  ])("a token call with %s shows why", async (_name, answer, text) => {
    const backend = new FakeBackend();
    backend.rpcAnswers.create_remote_token = answer;
    const rendered = await startedClass(backend);
    await act(async () => {
      lab(rendered).dispatch({ type: "create-remote" });
      await settle();
    });
    expect(lab(rendered).snapshot.remote).toMatchObject({ url: null, creating: false, error: text });
  });

  it("drops a token that arrives after its class ended", async () => {
    const backend = new FakeBackend();
    const answer = deferred<Answer>();
    backend.rpcAnswers.create_remote_token = () => answer.promise;
    const rendered = await startedClass(backend);
    await act(async () => lab(rendered).dispatch({ type: "create-remote" }));
    expect(lab(rendered).snapshot.remote.creating).toBe(true);
    await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
    await act(async () => {
      answer.resolve(ok(token));
      await settle();
    });
    expect(localStorage.getItem(remoteTokenStorageKey("s1"))).toBeNull();
    expect(lab(rendered).snapshot.remote).toEqual({ url: null, creating: false, error: null, last: null, recent: [] });
  });

  it("reads the class's stored token when the class becomes current", async () => {
    const backend = new FakeBackend();
    localStorage.setItem(remoteTokenStorageKey("s1"), token);
    const rendered = await startedClass(backend);
    expect(lab(rendered).snapshot.remote.url).toBe(`${studentSite}/r/${token}`);
  });
});

describe("toggle-chat and the overlay window", () => {
  it("toggle-chat flips the overlay only while a class runs", async () => {
    const backend = new FakeBackend();
    const shell = fakeShell(true);
    const rendered = renderLab(backend, shell);
    await act(settle);
    await act(async () => shell.send("toggle-chat"));
    expect(lab(rendered).snapshot.overlayVisible).toBe(true);
    backend.rpcAnswers.create_session = () => ok(sessionRow("s1"));
    await act(async () => {
      await lab(rendered).startClass();
    });
    await act(async () => shell.send("toggle-chat"));
    expect(lab(rendered).snapshot.overlayVisible).toBe(false);
    await act(async () => shell.send("toggle-chat"));
    expect(lab(rendered).snapshot.overlayVisible).toBe(true);
    await act(async () => shell.send("toggle-chat"));
    act(() => lab(rendered).showOverlay());
    expect(lab(rendered).snapshot.overlayVisible).toBe(true);
  });

  it("emits the snapshot to the overlay after every render, changed or not, and answers overlay-ready", async () => {
    const backend = new FakeBackend();
    const shell = fakeShell(true);
    const rendered = await startedClass(backend, "s1", shell);
    const states = () => shell.emitted.filter((e) => e.event === "lab:state");
    expect(states().every((e) => e.label === "overlay")).toBe(true);
    const count = states().length;
    rendered.rerender();
    expect(states()).toHaveLength(count + 1);
    expect(states().at(-1)!.payload).toEqual(JSON.parse(JSON.stringify(lab(rendered).snapshot)));
    expect(Object.keys(states().at(-1)!.payload as object)).toEqual([
      "session", "questions", "realtimeStatus", "error", "theme", "overlayVisible", "studentWebUrl", "remote", "poll", "reactions",
    ]);
    // The answer to overlay-ready is an emission of its own, not the one of the last render.
    const beforeReady = states().length;
    await act(async () => shell.send("lab:command", { type: "overlay-ready" }));
    expect(states()).toHaveLength(beforeReady + 1);
    expect(states().at(-1)!.payload).toEqual(JSON.parse(JSON.stringify(lab(rendered).snapshot)));
  });

  it("carries out lab commands sent by the overlay and ignores unknown ones", async () => {
    const backend = new FakeBackend();
    const shell = fakeShell(true);
    backend.rpcAnswers.end_session = () => ok(null);
    const rendered = await startedClass(backend, "s1", shell);
    for (const junk of [null, "end-session", { type: "end_session" }, { type: 7 }, []]) {
      await act(async () => shell.send("lab:command", junk));
    }
    expect(backend.rpcCallsOf("end_session")).toHaveLength(0);
    await act(async () => {
      shell.send("lab:command", { type: "end-session" });
      await settle();
    });
    expect(lab(rendered).snapshot.session).toBeNull();
    expect(shell.invoked).toEqual([]);
  });

  it("dispatch carries out dismiss-error, create-poll and close-poll", async () => {
    const backend = new FakeBackend();
    const openPoll = { id: "p1", status: "open", question: "Q", options: ["a", "b"], counts: [0, 0], total: 0 };
    backend.rpcAnswers.end_session = () => fail("FORBIDDEN", 403);
    backend.rpcAnswers.create_poll = () => ok(openPoll);
    backend.rpcAnswers.close_poll = () => ok({ ...openPoll, status: "closed" });
    const rendered = await startedClass(backend);
    await act(async () => {
      await lab(rendered).endSession();
    });
    expect(lab(rendered).snapshot.error).not.toBeNull();
    act(() => lab(rendered).dispatch({ type: "dismiss-error" }));
    expect(lab(rendered).snapshot.error).toBeNull();

    await act(async () => {
      lab(rendered).dispatch({ type: "create-poll", question: "Q", options: ["a", "b"] });
      await settle();
    });
    expect(backend.rpcCallsOf("create_poll").map((call) => call.args)).toEqual([{ p_session_id: "s1", p_question: "Q", p_options: ["a", "b"] }]);
    expect(lab(rendered).snapshot.poll.poll).toEqual(openPoll);

    await act(async () => {
      lab(rendered).dispatch({ type: "close-poll" });
      await settle();
    });
    expect(backend.rpcCallsOf("close_poll").map((call) => call.args)).toEqual([{ p_poll_id: "p1" }]);
    expect(lab(rendered).snapshot.poll.poll?.status).toBe("closed");
  });

  it.each<[string, () => Answer, boolean]>([
    ["ends and quits", () => ok(null), true],
    ["does not quit when the end fails", () => fail("SESSION_NOT_FOUND"), false],
  ])("end-and-quit %s", async (_name, answer, quits) => {
    const backend = new FakeBackend();
    const shell = fakeShell(true);
    backend.rpcAnswers.end_session = answer;
    const rendered = await startedClass(backend, "s1", shell);
    await act(async () => {
      shell.send("lab:command", { type: "end-and-quit" });
      await settle();
    });
    expect(shell.invoked).toEqual(quits ? ["quit_app"] : []);
    expect(lab(rendered).snapshot.error).toBe(quits ? null : "Class not found.");
  });

  const lostOnTheNetwork = fail("Failed to fetch", 0);
  it.each<[string, boolean, Answer, boolean]>([
    ["a success, no class since", true, ok(null), false],
    ["a network failure, no class since", true, lostOnTheNetwork, false],
    ["a refusal, no class since", true, fail("SESSION_CLOSED"), false],
    ["a success, a new class since", false, ok(null), true],
    ["a network failure, a new class since", false, lostOnTheNetwork, true],
  ])("end-and-quit whose end answers after the backend's own close, with %s: quits %s", async (_name, quits, late, newClass) => {
    const backend = new FakeBackend();
    const shell = fakeShell(true);
    const ended = deferred<Answer>();
    backend.rpcAnswers.end_session = () => ended.promise;
    const rendered = await startedClass(backend, "s1", shell);
    await act(async () => {
      shell.send("lab:command", { type: "end-and-quit" });
      await settle();
    });
    await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));
    if (newClass) {
      backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
      await act(async () => {
        await lab(rendered).startClass();
      });
    }
    await act(async () => {
      ended.resolve(late);
      await settle();
    });
    expect(lab(rendered).snapshot.session?.id ?? null).toBe(newClass ? "s2" : null);
    expect(shell.invoked).toEqual(quits ? ["quit_app"] : []);
    expect(lab(rendered).snapshot.error).toBeNull();
  });

  it("in a browser emits nothing, listens to nothing and ignores overlay-ready and end-and-quit", async () => {
    const backend = new FakeBackend();
    const shell = fakeShell(false);
    backend.rpcAnswers.end_session = () => ok(null);
    const rendered = await startedClass(backend, "s1", shell);
    await act(async () => {
      lab(rendered).dispatch({ type: "overlay-ready" });
      lab(rendered).dispatch({ type: "end-and-quit" });
      await settle();
    });
    expect(shell.emitted).toEqual([]);
    expect(shell.listeners.size).toBe(0);
    expect(backend.rpcCallsOf("end_session")).toHaveLength(0);
    expect(lab(rendered).snapshot.session?.id).toBe("s1");
  });

  it("removes both listeners on unmount, also when their registration completes later", async () => {
    const backend = new FakeBackend();
    const shell = fakeShell(true);
    shell.holdListen = true;
    const rendered = renderLab(backend, shell);
    await act(settle);
    rendered.unmount();
    expect(shell.unlistened).toEqual([]);
    shell.releaseListen();
    await settle();
    expect(shell.unlistened.sort()).toEqual(["lab:command", "toggle-chat"]);
    expect(shell.listeners.size).toBe(0);
  });

  it("a failing emission or quit does not break the controller", async () => {
    const backend = new FakeBackend();
    const shell = fakeShell(true);
    shell.emitTo = () => Promise.reject(new Error("no overlay"));
    shell.quitFails = true;
    backend.rpcAnswers.end_session = () => ok(null);
    const rendered = await startedClass(backend, "s1", shell);
    await act(async () => {
      shell.send("lab:command", { type: "overlay-ready" });
      shell.send("lab:command", { type: "end-and-quit" });
      await settle();
    });
    expect(shell.invoked).toEqual(["quit_app"]);
    expect(lab(rendered).snapshot.session).toBeNull();
  });
});

describe("a backend that never answers", () => {
  const never = () => new Promise<Answer>(() => undefined);
  const openPoll = { id: "p1", status: "open", question: "Ready?", options: ["Yes", "No"], counts: [0, 0], total: 0 };

  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());

  /**
   * Runs `action` and lets one bound after another pass, at least one, until it has answered (at
   * most `most` bounds); answers what it answered and how many bounds that took.
   */
  async function pastTheBounds<T>(action: () => Promise<T>, most = 1): Promise<{ answer: T; bounds: number }> {
    let outcome!: Promise<T>;
    let answered = false;
    await act(async () => {
      outcome = action();
      void outcome.then(() => (answered = true));
      await settle();
    });
    let bounds = 0;
    do {
      await act(async () => {
        vi.advanceTimersByTime(answerBoundMs);
        await settle();
      });
      bounds += 1;
    } while (!answered && bounds < most);
    if (!answered) throw new Error(`no answer after ${most} bounds`);
    return { answer: await outcome, bounds };
  }

  async function pastTheBound<T>(action: () => Promise<T>): Promise<T> {
    return (await pastTheBounds(action)).answer;
  }

  it("a slow sign-in and a slow create together take longer than one bound, and the start still starts", async () => {
    const backend = new FakeBackend();
    const signIn = holdSignIn(backend);
    const create = deferred<Answer>();
    backend.rpcAnswers.create_session = () => create.promise;
    const rendered = renderLab(backend);
    await act(settle);
    let outcome: string | undefined = "still starting";
    await act(async () => {
      void lab(rendered).startClass().then((answer) => (outcome = answer));
      await settle();
    });
    const passTime = async (ms: number, then?: () => void) => {
      await act(async () => {
        vi.advanceTimersByTime(ms);
        then?.();
        await settle();
      });
    };
    await passTime(answerBoundMs * 0.7, () => signIn.resolve());
    await passTime(answerBoundMs * 0.7, () => create.resolve(ok(sessionRow("s1"))));
    expect(outcome).toBeUndefined();
    expect(lab(rendered).snapshot.session?.id).toBe("s1");
  });

  it.each([
    { signIn: "still on its way past its bound", waitsBound: true, sent: false },
    { signIn: "answered without a user", waitsBound: false, sent: false },
    { signIn: "a stored one whose check with the backend is still on its way", waitsBound: true, sent: true },
  ])("a start whose sign-in is $signIn sends a create only with a user, and the next click starts", async ({ signIn, waitsBound, sent }) => {
    const backend = new FakeBackend();
    // What lets the next click have a settled sign-in.
    let recover = async (_rendered: Rendered): Promise<void> => undefined;
    if (signIn === "answered without a user") {
      const normalSignIn = backend.auth.signInAnswer;
      backend.auth.signInAnswer = () => fail("Anonymous sign-ins are disabled", 422);
      // As the control window's click does after a failed sign-in.
      recover = async (rendered) => {
        backend.auth.signInAnswer = normalSignIn;
        expect(await lab(rendered).signInAgain()).toBe(true);
      };
    } else if (sent) {
      const stored = backend.auth.newSession();
      backend.auth.storedSession = stored;
      const check = deferred<Answer>();
      backend.auth.getUserAnswer = () => check.promise;
      recover = async () => check.resolve(ok({ user: stored.user }));
    } else {
      const heldSignIn = holdSignIn(backend);
      recover = async () => heldSignIn.resolve();
    }
    // Each create makes a class of its own: s1, s2.
    backend.rpcAnswers.create_session = () => ok(sessionRow(`s${backend.rpcCallsOf("create_session").length}`));
    const rendered = renderLab(backend);
    await act(settle);

    let outcome: string | undefined = "still starting";
    await act(async () => {
      void lab(rendered).startClass().then((answer) => (outcome = answer));
      await settle();
    });
    expect(outcome).toBe(waitsBound ? "still starting" : `Could not start the class. ${noConnectionMessage}`);
    await act(async () => {
      vi.advanceTimersByTime(answerBoundMs);
      await settle();
    });
    // Never "Your session has expired": the backend was not asked without a user.
    expect(outcome).toBe(sent ? undefined : `Could not start the class. ${noConnectionMessage}`);
    expect(backend.rpcCallsOf("create_session")).toHaveLength(sent ? 1 : 0);
    expect(lab(rendered).snapshot.session?.id ?? null).toBe(sent ? "s1" : null);
    // The class that started ends, so that the next click has a start screen to be made on.
    if (sent) await act(async () => backend.channel("session:s1").broadcast("session_closed", {}));

    // Once the sign-in has answered, the next click starts at once: no bound passes here.
    await act(async () => {
      await recover(rendered);
      await settle();
    });
    await act(async () => {
      expect(await lab(rendered).startClass()).toBeUndefined();
    });
    const creates = backend.rpcCallsOf("create_session");
    expect(creates).toHaveLength(sent ? 2 : 1);
    expect(creates.every((call) => typeof call.args.p_start_id === "string")).toBe(true);
    expect(lab(rendered).snapshot.session?.id).toBe(`s${creates.length}`);
  });

  it("a start on a backend that answers nothing asks once more under the same name and fails once the second try gave up", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    backend.rpcAnswers.create_session = never;
    const { answer, bounds } = await pastTheBounds(() => lab(rendered).startClass(), 3);
    expect({ answer, bounds }).toEqual({ answer: `Could not start the class. ${noConnectionMessage}`, bounds: 2 });
    const names = backend.rpcCallsOf("create_session").map((call) => call.args.p_start_id);
    expect(names).toHaveLength(2);
    expect(names[1]).toBe(names[0]);
  });

  it("a start whose first try is lost asks once more under the same name and shows the class that try made", async () => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    const answers = [never, () => ok(sessionRow("made"))];
    backend.rpcAnswers.create_session = () => answers[backend.rpcCallsOf("create_session").length - 1]();
    const { answer, bounds } = await pastTheBounds(() => lab(rendered).startClass(), 2);
    expect({ answer, bounds }).toEqual({ answer: undefined, bounds: 1 });
    const [first, second] = backend.rpcCallsOf("create_session").map((call) => call.args.p_start_id);
    expect(second).toBe(first);
    expect(lab(rendered).snapshot.session?.id).toBe("made");
  });

  it.each([
    { first: "got no answer", answer: never, tries: 2, next: "the same name" },
    // A start that could send nothing leaves the name as it found it.
    { first: "got no answer, then one without a sign-in", answer: never, tries: 2, next: "the same name", signInLostBetween: true },
    { first: "failed on the network", answer: () => ({ data: null, error: { message: "TypeError: fetch failed" } }), tries: 2, next: "the same name" },
    { first: "was refused", answer: () => fail("RATE_LIMITED", 429), tries: 1, next: "a new name" },
    { first: "made its class", answer: () => ok(sessionRow("s1")), tries: 1, next: "a new name" },
  ])("after a start that $first, the next start sends $next", async ({ answer, tries, next, signInLostBetween }) => {
    const backend = new FakeBackend();
    const rendered = renderLab(backend);
    await act(settle);
    backend.rpcAnswers.create_session = answer;
    await pastTheBounds(() => lab(rendered).startClass(), 2);
    expect(backend.rpcCallsOf("create_session")).toHaveLength(tries);
    if (signInLostBetween) {
      // The teacher clicks while the new sign-in is still on its way.
      await signOutAndInAgain(backend, async () => {
        expect(await pastTheBound(() => lab(rendered).startClass())).toBe(`Could not start the class. ${noConnectionMessage}`);
        expect(backend.rpcCallsOf("create_session")).toHaveLength(tries);
      });
    }
    backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await act(async () => {
      expect(await lab(rendered).startClass()).toBeUndefined();
    });
    const names = backend.rpcCallsOf("create_session").map((call) => call.args);
    expect(names[0]).toEqual({ p_title: null, p_start_id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/) });
    expect(names[tries].p_start_id === names[0].p_start_id).toBe(next === "the same name");
    expect(lab(rendered).snapshot.session?.id).toBe("s2");
  });

  it.each([
    {
      action: "ending the class",
      run: (rendered: Rendered) => lab(rendered).endSession(),
      answered: false,
      after: (rendered: Rendered) => {
        expect(lab(rendered).snapshot.error).toBe(noConnectionMessage);
        expect(lab(rendered).snapshot.session?.id).toBe("s1");
      },
    },
    {
      action: "launching a poll",
      run: (rendered: Rendered) => lab(rendered).createPoll("Ready?", ["Yes", "No"]),
      answered: false,
      after: (rendered: Rendered) => expect(lab(rendered).snapshot.poll).toEqual({ poll: null, busy: false, error: noConnectionMessage }),
    },
    {
      action: "creating the phone remote",
      run: (rendered: Rendered) => {
        lab(rendered).dispatch({ type: "create-remote" });
        return Promise.resolve(undefined);
      },
      answered: undefined,
      after: (rendered: Rendered) =>
        expect(lab(rendered).snapshot.remote).toMatchObject({ url: null, creating: false, error: `Could not create the remote. ${noConnectionMessage}` }),
    },
  ])("$action ends after the bound with the no-connection text", async ({ run, answered, after }) => {
    const backend = new FakeBackend();
    const rendered = await startedClass(backend);
    for (const name of ["end_session", "create_poll", "create_remote_token"]) backend.rpcAnswers[name] = never;
    expect(await pastTheBound(() => run(rendered))).toBe(answered);
    after(rendered);
  });

  it("closing a poll ends after the bound with the no-connection text and keeps the poll open", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.create_poll = () => ok(openPoll);
    const rendered = await startedClass(backend);
    await act(async () => {
      await lab(rendered).createPoll("Ready?", ["Yes", "No"]);
    });
    backend.rpcAnswers.close_poll = never;
    await pastTheBound(() => lab(rendered).closePoll());
    expect(lab(rendered).snapshot.poll).toEqual({ poll: openPoll, busy: false, error: noConnectionMessage });
  });
});
