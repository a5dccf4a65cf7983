import { afterEach, describe, expect, it, vi } from "vitest";
import { answerBoundMs, callRpc } from "../../web/lib/backendCalls";
import { errorMessage, noConnectionMessage } from "../../web/lib/errors";
import { studentClient } from "./client";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("studentClient", () => {
  it("stops a request the page gave up on, and the student reads that there is no connection", async () => {
    vi.useFakeTimers();
    // A backend that took the request and never answers; only an abort ends it.
    const signals: Array<AbortSignal | undefined> = [];
    const silent = vi.fn((_input: RequestInfo | URL, init?: RequestInit) => {
      const signal = init?.signal ?? undefined;
      signals.push(signal);
      return new Promise<Response>((_resolve, reject) => signal?.addEventListener("abort", () => reject(signal.reason), { once: true }));
    });
    vi.stubGlobal("fetch", silent);

    const answer = callRpc(studentClient(), "ask_question", { p_session_id: "s1", p_body: "Is this recorded?" });
    await vi.advanceTimersByTimeAsync(answerBoundMs);
    const { data, error } = await answer;

    expect(silent).toHaveBeenCalledTimes(1);
    expect(String(silent.mock.calls[0][0])).toMatch(/\/rest\/v1\/rpc\/ask_question$/);
    expect(signals[0]?.aborted, "the request the page gave up on was aborted").toBe(true);
    expect(data).toBeNull();
    expect(errorMessage(error)).toBe(noConnectionMessage);
  });
});
