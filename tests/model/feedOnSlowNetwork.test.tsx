// @vitest-environment jsdom
// A phone's question list against the real local backend on a slow network: while other students
// ask and the teacher marks questions answered, the phone loses its network again and again, and
// a rejoin's reload travels while broadcasts of newer changes overtake it (the test requires that at
// least once). A reload's answer may add what the phone missed while it was away; it must never take
// back what the phone has shown.

import { renderHook, waitFor } from "@testing-library/react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { afterEach, describe, expect, it } from "vitest";
import type { QuestionRow, SessionRow } from "../../web/lib/types";
import { useLiveQuestions } from "../../web/lib/useLiveQuestions";
import { sessionChannelName } from "../../web/lib/vocabulary";
import { backendAddress, closeClient, expectData, joinedStudent, makeClient, sameUserElsewhere, type BackendAddress } from "./backendHarness";
import { slowLink, type LinkDelays } from "./slowLink";

/** School Wi-Fi: every chunk up to 0.8 s late. */
const wifi: LinkDelays = { socket: [0, 800], requests: [0, 800] };
/** The phone at the back of the room: its reads answer a second or more late, broadcasts pass sooner. */
const backOfTheRoom: LinkDelays = { socket: [0, 300], requests: [1_000, 2_000] };
const askers = 4;
/** Each student's limit in a minute, so 24 questions in all. */
const questionsEach = 6;
/** The phone loses its network after this many changes since it last came back. */
const changesBetweenCuts = 8;

const opened: SupabaseClient[] = [];
const closers: Array<() => Promise<void>> = [];
afterEach(async () => {
  for (const client of opened.splice(0)) await closeClient(client);
  for (const close of closers.splice(0)) await close();
});

function requireBackend(): BackendAddress {
  const address = backendAddress();
  if (!address) throw new Error("TV_TEST_BACKEND_URL is not set: run this through scripts/test.sh, which starts the test backend and sets it.");
  return address;
}

async function behind(address: BackendAddress, delays: LinkDelays) {
  const link = await slowLink(address.url, delays);
  closers.push(link.close);
  return { address: { url: link.url, key: address.key }, cut: link.cut };
}

type Status = Pick<QuestionRow, "id" | "status">;

/**
 * The order the feed's load journal exists for, seen from the phone: a reload sent after a cut and,
 * before its rows are in, a broadcast that reaches the feed with a change those rows lack (a
 * question they do not hold, or an answered mark on one they still show open). Laid over the list
 * as it came, such an answer would take that change back.
 */
class ReloadWatch {
  /** The feed's loads sent since the first cut. */
  reloads = 0;
  /**
   * Of those, the ones overtaken that were still the newest load sent when their rows came in: with
   * no newer load, no newer answer can have applied first, so theirs is the answer the list shows.
   */
  overtaken = 0;
  private cut = false;
  private loads = 0;
  private readonly broadcasts: Status[] = [];

  /**
   * The phone's fetch. A questions read hands its answer on only once its rows are in and judged, so
   * every broadcast noted meanwhile reached the feed before the answer did.
   */
  readonly fetch: typeof fetch = async (input, init) => {
    if (!String(input).includes("/rest/v1/questions?") || (init?.method ?? "GET") !== "GET") return fetch(input, init);
    // The library sends a read that failed on the network again, marked; a later try may belong to
    // an older load, so only first tries are counted: each is one load of the feed.
    const firstTry = !new Headers(init?.headers).has("x-retry-count");
    const load = firstTry ? ++this.loads : 0;
    const reload = firstTry && this.cut;
    if (reload) this.reloads += 1;
    const before = this.broadcasts.length;
    const response = await fetch(input, init);
    const rows: unknown = await response
      .clone()
      .json()
      .catch(() => null);
    // An older load's good answer applies too, unless a newer load's good answer has applied first,
    // which this fetch cannot see; the newest load's answer surely applies, so only it is counted.
    if (reload && load === this.loads && Array.isArray(rows)) {
      const loaded = new Map((rows as Status[]).map((row) => [row.id, row.status]));
      const lacked = (change: Status) => !loaded.has(change.id) || (change.status === "answered" && loaded.get(change.id) !== "answered");
      if (this.broadcasts.slice(before).some(lacked)) this.overtaken += 1;
    }
    return response;
  };

  /** Notes each question broadcast once the feed has applied it. */
  follow(client: SupabaseClient, sessionId: string): void {
    // The same topic gives the feed's own channel, whose earlier handlers run first.
    client.channel(sessionChannelName(sessionId)).on("broadcast", { event: "question_upserted" }, (message) => {
      this.broadcasts.push(message.payload as Status);
    });
  }

  noteCut(): void {
    this.cut = true;
  }
}

const statusById = (rows: Array<Pick<QuestionRow, "id" | "status">>) =>
  Object.fromEntries([...rows].sort((a, b) => a.id.localeCompare(b.id)).map((row) => [row.id, row.status]));

describe("the live question feed on a slow network", () => {
  it("a phone that reconnects while others ask and the teacher marks answered never loses a question or an answered mark", async () => {
    const address = requireBackend();
    const teacherDevice = makeClient(address);
    opened.push(teacherDevice.client);
    await expectData(teacherDevice.client.auth.signInAnonymously(), "teacher sign-in");
    const session = await expectData<SessionRow>(teacherDevice.client.rpc("create_session", { p_title: null }), "create_session");
    const teacher = sameUserElsewhere((await behind(address, wifi)).address, teacherDevice).client;
    opened.push(teacher);
    const students: SupabaseClient[] = [];
    for (let i = 0; i < askers; i += 1) students.push(await joinedStudent((await behind(address, wifi)).address, session.code));
    opened.push(...students);

    // The phone joins on a good connection, then walks to the back of the room.
    const joined = makeClient(address);
    opened.push(joined.client);
    await expectData(joined.client.auth.signInAnonymously(), "phone sign-in");
    await expectData(joined.client.rpc("join_session", { p_code: session.code }), "join_session");
    const phoneLink = await behind(address, backOfTheRoom);
    const reloads = new ReloadWatch();
    const phone = sameUserElsewhere(phoneLink.address, joined, reloads.fetch).client;
    opened.push(phone);

    // Nothing in this class is deleted or reopened: at every render, a question the phone has shown
    // must still be there, and one it has shown answered must still be answered.
    const seen = new Map<string, QuestionRow["status"]>();
    const undone = new Set<string>();
    let changes = 0;
    let changesWhenLive = 0;
    let lastStatus = "";
    const watch = (questions: QuestionRow[], status: string) => {
      const now = new Map(questions.map((q) => [q.id, q.status]));
      for (const [id, shown] of seen) {
        if (!now.has(id)) undone.add(`${id} disappeared after it was shown`);
        else if (shown === "answered" && now.get(id) !== "answered") undone.add(`${id} went back to ${now.get(id)} after it was shown answered`);
      }
      for (const [id, state] of now) if (seen.get(id) !== "answered") seen.set(id, state);
      if (status === "live" && lastStatus !== "live") changesWhenLive = changes;
      lastStatus = status;
    };
    const feed = renderHook(() => {
      const live = useLiveQuestions(phone, session.id);
      watch(live.questions, live.status);
      return live;
    });
    reloads.follow(phone, session.id);
    await waitFor(() => expect(feed.result.current.status).toBe("live"), { timeout: 30_000, interval: 25 });

    let cuts = 0;
    const changed = () => {
      changes += 1;
      if (feed.result.current.status === "live" && changes - changesWhenLive >= changesBetweenCuts) {
        changesWhenLive = Number.POSITIVE_INFINITY; // until the phone is back
        cuts += 1;
        reloads.noteCut();
        phoneLink.cut();
      }
    };

    // Students ask; the teacher marks each question answered, one after another, once it is asked.
    const unmarked: string[] = [];
    let askingDone = false;
    let wakeTeacher: () => void = () => undefined;
    const asking = Promise.all(
      students.map(async (student, s) => {
        for (let i = 0; i < questionsEach; i += 1) {
          const question = await expectData<QuestionRow>(
            student.rpc("ask_question", { p_session_id: session.id, p_body: `Question ${i + 1} of student ${s + 1}` }),
            "ask_question",
          );
          unmarked.push(question.id);
          changed();
          wakeTeacher();
        }
      }),
    ).finally(() => {
      askingDone = true;
      wakeTeacher();
    });
    const marking = (async () => {
      for (;;) {
        const id = unmarked.shift();
        if (id !== undefined) {
          await expectData(teacher.from("questions").update({ status: "answered" }).eq("id", id), "mark answered");
          changed();
        } else if (askingDone) {
          return;
        } else {
          await new Promise<void>((resolve) => (wakeTeacher = resolve));
        }
      }
    })();
    await Promise.all([asking, marking]);
    expect(cuts).toBeGreaterThanOrEqual(2);

    const stored = await expectData<QuestionRow[]>(
      teacherDevice.client.from("questions").select("id, status").eq("session_id", session.id),
      "read the class",
    );
    expect(stored).toHaveLength(askers * questionsEach);
    // The phone catches up with every change, and never took one back on the way.
    await waitFor(() => expect(statusById(feed.result.current.questions)).toEqual(statusById(stored)), { timeout: 30_000, interval: 50 });
    expect([...undone]).toEqual([]);
    expect(reloads.overtaken, `reloads overtaken by a newer broadcast, of ${reloads.reloads} sent after a cut`).toBeGreaterThanOrEqual(1);
    feed.unmount();
  }, 200_000);
});
