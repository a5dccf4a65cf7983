// @vitest-environment node
import { describe, expect, it } from "vitest";
import { classLoader } from "./backend";

function replying(status: number, body: unknown) {
  const calls: Array<{ url: string; init: RequestInit }> = [];
  const fetchImpl = (async (url: string, init: RequestInit) => {
    calls.push({ url, init });
    return new Response(body === undefined ? null : JSON.stringify(body), { status });
  }) as unknown as typeof fetch;
  return { calls, load: classLoader("http://127.0.0.1:1/", "sb_publishable_x", fetchImpl) };
}

const live = new AbortController().signal;

describe("classLoader", () => {
  it("asks as the caller and hands back the class", async () => {
    const session = { id: "s" };
    const { calls, load } = replying(200, { session, questions: [] });
    expect(await load("tok", "s", live)).toEqual({ session, questions: [] });
    expect(calls[0].url).toBe("http://127.0.0.1:1/rest/v1/rpc/report_mail_class");
    expect(calls[0].init.headers).toMatchObject({ apikey: "sb_publishable_x", Authorization: "Bearer tok" });
    expect(JSON.parse(String(calls[0].init.body))).toEqual({ p_session_id: "s" });
  });

  it.each([
    [400, { message: "SESSION_NOT_FOUND" }, "not_found"],
    [401, { message: "NOT_AUTHENTICATED" }, "not_found"],
    [403, { message: "FORBIDDEN" }, "not_found"],
    [400, { message: "RATE_LIMITED" }, "rate_limited"],
    [200, null, "not_found"],
  ])("status %i %j", async (status, body, answer) => {
    expect(await replying(status, body).load("tok", "s", live)).toBe(answer);
  });

  it("fails rather than answer not_found when the backend itself fails", async () => {
    await expect(replying(503, { message: "x" }).load("tok", "s", live)).rejects.toThrow("status 503");
  });

  it("stops waiting for the backend once the request's work is stopped", async () => {
    const work = new AbortController();
    const hanging = ((_url: string, init: RequestInit) =>
      new Promise((_resolve, reject) => init.signal?.addEventListener("abort", () => reject(init.signal?.reason)))) as unknown as typeof fetch;
    const loading = classLoader("http://127.0.0.1:1", "sb_publishable_x", hanging)("tok", "s", work.signal);
    work.abort();
    await expect(loading).rejects.toThrow("the backend cannot be reached");
  });
});
