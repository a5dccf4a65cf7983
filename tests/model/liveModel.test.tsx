// @vitest-environment jsdom
// The live class model against the real local backend: a teacher's controller on one client,
// scripted students and a phone on others.

import { act, renderHook, waitFor } from "@testing-library/react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { QuestionRow, SessionRow } from "../../web/lib/types";
import { remoteTokenStorageKey } from "../../web/lab/labStorage";
import type { Lab } from "../../web/lab/labTypes";
import { browserShell } from "../../web/lab/testing/fakeShell";
import { useLabModel } from "../../web/lab/useLabModel";
import {
  backendAddress,
  closeClient,
  deleteUser,
  expectData,
  expireClass,
  gatewayPid,
  insertOldQuestions,
  insertQuestionBehindTheGateway,
  joinedStudent,
  makeClient,
  sameUserElsewhere,
  skipReason,
  startGateway,
  stopGateway,
  type BackendAddress,
  type TestClient,
} from "./backendHarness";

const address = backendAddress();
if (!address) console.warn(skipReason);

const studentSite = process.env.TV_TEST_STUDENT_URL ?? "http://127.0.0.1:30423";
const live = { timeout: 15_000, interval: 25 };

const opened: SupabaseClient[] = [];
afterEach(async () => {
  for (const client of opened.splice(0)) await closeClient(client);
  localStorage.clear();
});

interface Teacher {
  device: TestClient;
  lab: () => Lab;
  unmount: () => void;
  session: SessionRow;
}

/** A controller on a fresh anonymous teacher that has started a class whose feed is live. */
async function teacherWithClass(at: BackendAddress): Promise<Teacher> {
  const device = makeClient(at);
  opened.push(device.client);
  const rendered = renderHook(() => useLabModel(device.client, studentSite, browserShell));
  const lab = () => rendered.result.current;
  // The resume query runs after the sign-in; its answer (no class) must not land after the start.
  await waitFor(() => expect(device.storage.getItem(device.storageKey)).not.toBeNull(), live);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 300));
  });
  let failure: string | undefined;
  await act(async () => {
    failure = await lab().startClass();
  });
  expect(failure).toBeUndefined();
  await waitFor(() => expect(lab().snapshot.realtimeStatus).toBe("live"), live);
  return { device, lab, unmount: rendered.unmount, session: lab().snapshot.session! };
}

async function student(at: BackendAddress, code: string) {
  const client = await joinedStudent(at, code);
  opened.push(client);
  return client;
}

const findQuestion = (lab: Lab, id: string) => lab.snapshot.questions.find((q) => q.id === id);

describe.skipIf(!address)("live class model on the local backend", () => {
  const at = address!;

  it("a student's question reaches the snapshot; votes, reactions and mark answered follow", async () => {
    const teacher = await teacherWithClass(at);
    expect(teacher.session.status).toBe("active");
    const asker = await student(at, teacher.session.code);
    const voter = await student(at, teacher.session.code);

    const asked = await expectData<QuestionRow>(
      asker.rpc("ask_question", { p_session_id: teacher.session.id, p_body: "Why is the sky blue?" }),
      "ask_question",
    );
    await waitFor(() => expect(findQuestion(teacher.lab(), asked.id)).toMatchObject({ body: "Why is the sky blue?", status: "active", votes_count: 0 }), live);

    await expectData(voter.rpc("vote_question", { p_question_id: asked.id }), "vote_question");
    await waitFor(() => expect(findQuestion(teacher.lab(), asked.id)?.votes_count).toBe(1), live);

    await expectData(voter.rpc("react_to_question", { p_question_id: asked.id, p_reaction: "like" }), "react_to_question");
    await waitFor(() => expect(teacher.lab().snapshot.reactions[asked.id]).toMatchObject({ like: 1 }), live);

    act(() => teacher.lab().dispatch({ type: "set-status", id: asked.id, status: "answered" }));
    expect(findQuestion(teacher.lab(), asked.id)?.status).toBe("answered");
    expect(findQuestion(teacher.lab(), asked.id)?.answered_at).not.toBeNull();
    // Stored, and the stored row's broadcast (with the backend's answered_at) has replaced the local one.
    await waitFor(async () => {
      const stored = (await teacher.lab().loadQuestions(teacher.session.id)).find((q) => q.id === asked.id);
      expect(stored).toMatchObject({ status: "answered", votes_count: 1 });
      expect(findQuestion(teacher.lab(), asked.id)).toEqual(stored);
    }, live);
    expect(teacher.lab().snapshot.error).toBeNull();

    // A status the backend refuses: the row returns as it was and the refusal shows as the error.
    const answered = findQuestion(teacher.lab(), asked.id)!;
    act(() => teacher.lab().dispatch({ type: "set-status", id: asked.id, status: "hidden" } as never));
    expect(findQuestion(teacher.lab(), asked.id)?.status).toBe("hidden");
    await waitFor(() => expect(teacher.lab().snapshot.error).toBe("You don't have permission to do this."), live);
    expect(findQuestion(teacher.lab(), asked.id)).toEqual(answered);
    teacher.unmount();
  });

  it("a poll is launched, answered by a student and closed", async () => {
    const teacher = await teacherWithClass(at);
    const voter = await student(at, teacher.session.code);

    let launched = false;
    await act(async () => {
      launched = await teacher.lab().createPoll("Ready for the test?", ["Yes", "No", "Maybe"]);
    });
    expect(launched).toBe(true);
    const poll = teacher.lab().snapshot.poll.poll!;
    expect(poll).toMatchObject({ status: "open", question: "Ready for the test?", options: ["Yes", "No", "Maybe"], total: 0 });

    await expectData(voter.rpc("answer_poll", { p_poll_id: poll.id, p_option: 2 }), "answer_poll");
    await waitFor(() => expect(teacher.lab().snapshot.poll.poll).toMatchObject({ id: poll.id, counts: [0, 0, 1], total: 1 }), live);

    await act(async () => {
      await teacher.lab().closePoll();
    });
    expect(teacher.lab().snapshot.poll).toMatchObject({ busy: false, error: null, poll: { id: poll.id, status: "closed", total: 1 } });
    teacher.unmount();
  });

  it("a phone remote's command reaches remote.last", async () => {
    const teacher = await teacherWithClass(at);
    await act(async () => teacher.lab().dispatch({ type: "create-remote" }));
    await waitFor(() => expect(teacher.lab().snapshot.remote.url).not.toBeNull(), live);
    const url = teacher.lab().snapshot.remote.url!;
    const token = url.slice(url.lastIndexOf("/") + 1);
    expect(url).toBe(`${studentSite}/r/${token}`);
    expect(token).toMatch(/^[0-9a-f]{32}$/);
    expect(localStorage.getItem(remoteTokenStorageKey(teacher.session.id))).toBe(token);

    // The phone signs in to nothing: the token is its credential.
    const phone = makeClient(at).client;
    opened.push(phone);
    // The remote channel reports its join nowhere, so look at the client's own channel state.
    const remoteTopic = `realtime:remote:${teacher.session.id}`;
    await waitFor(() => expect(teacher.device.client.getChannels().find((c) => c.topic === remoteTopic)?.state).toBe("joined"), live);
    await expectData(phone.rpc("send_remote_command", { p_token: token, p_command: "down" }), "send_remote_command");
    await waitFor(() => expect(teacher.lab().snapshot.remote.last).toEqual({ seq: 1, command: "down" }), live);
    await expectData(phone.rpc("send_remote_command", { p_token: token, p_command: "down" }), "send_remote_command");
    await waitFor(() => expect(teacher.lab().snapshot.remote.last).toEqual({ seq: 2, command: "down" }), live);
    await expectData(phone.rpc("send_remote_command", { p_token: token.toUpperCase(), p_command: "close" }), "send_remote_command");
    await waitFor(() => expect(teacher.lab().snapshot.remote.last).toEqual({ seq: 3, command: "close" }), live);
    teacher.unmount();
  });

  it("a class ended elsewhere ends in the model too", async () => {
    const teacher = await teacherWithClass(at);
    localStorage.setItem(remoteTokenStorageKey(teacher.session.id), "0123456789abcdef0123456789abcdef");
    const elsewhere = sameUserElsewhere(at, teacher.device);
    opened.push(elsewhere.client);
    await expectData(elsewhere.client.rpc("end_session", { p_session_id: teacher.session.id }), "end_session from another device");

    await waitFor(() => expect(teacher.lab().snapshot.session).toBeNull(), live);
    expect(teacher.lab().ended).toMatchObject({ id: teacher.session.id, status: "closed" });
    expect(teacher.lab().ended?.closed_at).toBeTruthy();
    expect(teacher.lab().snapshot.overlayVisible).toBe(true);
    expect(teacher.lab().snapshot.questions).toEqual([]);
    expect(localStorage.getItem(remoteTokenStorageKey(teacher.session.id))).toBeNull();

    const past = await teacher.lab().loadPastClasses();
    expect(past[0]).toMatchObject({ session: { id: teacher.session.id, status: "closed" }, questions: 0 });
    teacher.unmount();
  });

  it("resumes the newest active class of the teacher, never an expired one", async () => {
    const device = makeClient(at);
    opened.push(device.client);
    await expectData(device.client.auth.signInAnonymously(), "teacher sign-in");
    const older = await expectData<SessionRow>(device.client.rpc("create_session", { p_title: null }), "create_session");
    const newer = await expectData<SessionRow>(device.client.rpc("create_session", { p_title: null }), "create_session");

    const resumedBy = async (copy: TestClient) => {
      opened.push(copy.client);
      const rendered = renderHook(() => useLabModel(copy.client, studentSite, browserShell));
      await waitFor(() => expect(rendered.result.current.snapshot.session).not.toBeNull(), live);
      const id = rendered.result.current.snapshot.session!.id;
      expect(rendered.result.current.snapshot.error).toBeNull();
      rendered.unmount();
      return id;
    };
    expect(await resumedBy(sameUserElsewhere(at, device))).toBe(newer.id);
    await expireClass(newer.id);
    expect(await resumedBy(sameUserElsewhere(at, device))).toBe(older.id);
  });

  it("a stored sign-in whose user the backend refuses is replaced by a new anonymous user", async () => {
    const device = makeClient(at);
    opened.push(device.client);
    const first = await expectData<{ user: { id: string } }>(device.client.auth.signInAnonymously(), "teacher sign-in");
    const copy = sameUserElsewhere(at, device);
    opened.push(copy.client);
    await deleteUser(first.user.id);

    const rendered = renderHook(() => useLabModel(copy.client, studentSite, browserShell));
    const lab = () => rendered.result.current;
    const storedUser = () => (JSON.parse(copy.storage.getItem(copy.storageKey) ?? "null") as { user?: { id: string } } | null)?.user?.id;
    await waitFor(() => {
      expect(storedUser()).toMatch(/^[0-9a-f-]{36}$/);
      expect(storedUser()).not.toBe(first.user.id);
    }, live);
    expect(lab().authFailed).toBe(false);
    // Let the new user's resume query answer before starting, as the start screen would.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 300));
    });
    expect(lab().snapshot.session).toBeNull();
    let failure: string | undefined;
    await act(async () => {
      failure = await lab().startClass();
    });
    expect(failure).toBeUndefined();
    expect(lab().snapshot.session?.status).toBe("active");
    rendered.unmount();
  });

  it("after a restart the class is resumed with its newest 500 questions; a vote brings an older one in", async () => {
    const before = await teacherWithClass(at);
    await insertOldQuestions(before.session.id, 600);
    // Every broadcast of those rows has gone out before the next device joins, so what it shows is its load.
    await waitFor(() => expect(before.lab().snapshot.questions).toHaveLength(600), live);
    const elsewhere = sameUserElsewhere(at, before.device);
    opened.push(elsewhere.client);
    before.unmount();

    // The same teacher opens the program again.
    const rendered = renderHook(() => useLabModel(elsewhere.client, studentSite, browserShell));
    const lab = () => rendered.result.current;
    await waitFor(() => expect(lab().snapshot.session?.id).toBe(before.session.id), live);
    await waitFor(() => expect(lab().snapshot.realtimeStatus).toBe("live"), live);
    await waitFor(() => expect(lab().snapshot.questions).toHaveLength(500), live);
    const bodies = new Set(lab().snapshot.questions.map((q) => q.body));
    expect(bodies.has("Old question 599")).toBe(true);
    expect(bodies.has("Old question 100")).toBe(true);
    expect(bodies.has("Old question 99")).toBe(false);

    const all = await lab().loadQuestions(before.session.id);
    expect(all).toHaveLength(600);
    const oldest = all.find((q) => q.body === "Old question 0")!;
    const voter = await student(at, before.session.code);
    await expectData(voter.rpc("vote_question", { p_question_id: oldest.id }), "vote_question");
    await waitFor(() => expect(findQuestion(lab(), oldest.id)).toMatchObject({ body: "Old question 0", votes_count: 1 }), live);
    expect(lab().snapshot.questions).toHaveLength(501);
    rendered.unmount();
  });

  describe("gateway restart", () => {
    afterAll(async () => {
      // Whatever happened above, leave the backend running for the tests after this one.
      if (gatewayPid() === null) await startGateway();
    });

    it("the feed goes offline, then live, and reloads the questions it missed", async () => {
      const teacher = await teacherWithClass(at);
      const asker = await student(at, teacher.session.code);
      const before = await expectData<QuestionRow>(
        asker.rpc("ask_question", { p_session_id: teacher.session.id, p_body: "Asked before the restart" }),
        "ask_question",
      );
      await waitFor(() => expect(findQuestion(teacher.lab(), before.id)).toBeDefined(), live);

      await stopGateway();
      await waitFor(() => expect(teacher.lab().snapshot.realtimeStatus).toBe("offline"), live);
      await insertQuestionBehindTheGateway(teacher.session.id, "Asked while the gateway was down");
      await startGateway();

      // The client library retries with growing pauses (up to 10 s between attempts).
      const reconnect = { timeout: 40_000, interval: 50 };
      await waitFor(() => expect(teacher.lab().snapshot.realtimeStatus).toBe("live"), reconnect);
      await waitFor(
        () => expect(teacher.lab().snapshot.questions.map((q) => q.body).sort()).toEqual(["Asked before the restart", "Asked while the gateway was down"]),
        live,
      );
      teacher.unmount();
    }, 90_000);
  });
});
