// A student's calls through the gateway: join by the code in any form, ask, vote, react, answer.

import { afterAll, describe, expect, it } from "vitest";
import { closeAllClients, ok, refusal, signedIn, skipMessage, testBackend } from "./gatewaySupport";

const backend = testBackend();
if (!backend) console.warn(skipMessage);

describe.skipIf(!backend)("student flow through the gateway", () => {
  const at = backend!;
  afterAll(closeAllClients);

  it("joins by code, asks, votes once, reacts and answers a poll once", async () => {
    const teacher = await signedIn(at);
    const session = await ok<{ id: string; code: string }>(teacher.rpc("create_session", { p_title: null }), "create_session");
    const [a, b, c] = [await signedIn(at), await signedIn(at), await signedIn(at)];
    const display = `${session.code.slice(0, 3)}-${session.code.slice(3)}`;
    // The QR link arrives upper-cased; people type codes in any case and with the hyphen.
    for (const [student, code] of [[a, session.code.toUpperCase()], [b, session.code.toLowerCase()], [c, display]] as const) {
      expect(await ok<{ id: string }>(student.rpc("join_session", { p_code: code }), `join with ${code}`)).toMatchObject({ id: session.id });
    }
    expect(await refusal(a.rpc("join_session", { p_code: "ZZZZZZ" }))).toBe("SESSION_NOT_FOUND");

    const question = await ok<{ id: string; votes_count: number }>(
      a.rpc("ask_question", { p_session_id: session.id, p_body: "  How do plants breathe?  " }),
      "ask",
    );
    expect(question).toMatchObject({ body: "How do plants breathe?", status: "active", votes_count: 0 });
    expect(await refusal(b.rpc("ask_question", { p_session_id: session.id, p_body: "how do plants breathe" }))).toBe("DUPLICATE_QUESTION");
    expect(await refusal(b.rpc("ask_question", { p_session_id: session.id, p_body: "x".repeat(501) }))).toBe("QUESTION_TOO_LONG");
    expect(await refusal(b.rpc("ask_question", { p_session_id: session.id, p_body: "?" }))).toBe("QUESTION_TOO_SHORT");

    expect(await ok<{ votes_count: number }>(b.rpc("vote_question", { p_question_id: question.id }), "vote")).toMatchObject({ votes_count: 1 });
    expect(await refusal(b.rpc("vote_question", { p_question_id: question.id }))).toBe("ALREADY_VOTED");
    expect(await ok<{ votes_count: number }>(c.rpc("vote_question", { p_question_id: question.id }), "vote")).toMatchObject({ votes_count: 2 });

    expect(await ok(b.rpc("react_to_question", { p_question_id: question.id, p_reaction: "love" }), "react")).toMatchObject({
      question_id: question.id,
      reactions: { love: 1 },
    });
    expect(await refusal(b.rpc("react_to_question", { p_question_id: question.id, p_reaction: "angry" }))).toBe("INVALID_REACTION");

    const poll = await ok<{ id: string }>(
      teacher.rpc("create_poll", { p_session_id: session.id, p_question: "Lunch?", p_options: ["Now", "Later"] }),
      "create_poll",
    );
    expect(await ok(a.rpc("answer_poll", { p_poll_id: poll.id, p_option: 1 }), "answer")).toMatchObject({ counts: [0, 1], total: 1 });
    expect(await refusal(a.rpc("answer_poll", { p_poll_id: poll.id, p_option: 0 }))).toBe("ALREADY_VOTED");
    expect(await refusal(b.rpc("answer_poll", { p_poll_id: poll.id, p_option: 2 }))).toBe("INVALID_OPTION");

    // Someone who never joined takes no part.
    const outsider = await signedIn(at);
    expect(await refusal(outsider.rpc("ask_question", { p_session_id: session.id, p_body: "Am I in?" }))).toBe("NOT_A_PARTICIPANT");
  });
});
