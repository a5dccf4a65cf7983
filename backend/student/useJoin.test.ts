import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, fail, ok } from "../../web/lab/testing/fakeBackend";
import { normalizeCode } from "./routes";
import { badCodeMessage, joinClass } from "./useJoin";

const session = { id: "s1", code: "ABC234", title: null, status: "active", created_at: "", closed_at: null, expires_at: "" };

describe("joinClass", () => {
  beforeEach(() => localStorage.clear());

  it("tells a student who comes back after the end that the class has ended", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.join_session = () => ok(session);
    await joinClass(backend.client, "ABC234");
    backend.rpcAnswers.join_session = () => fail("SESSION_NOT_FOUND");
    backend.onQuery = (query) => ok(query.filters[0]?.[2] === "s1" ? { id: "s1", status: "closed" } : null);
    expect(await joinClass(backend.client, "ABC234")).toEqual({ phase: "ended" });
    // Another phone that never joined it only learns that no class has this code.
    localStorage.clear();
    expect(await joinClass(backend.client, "ABC234")).toEqual({ phase: "failed", message: "Class not found." });
  });

  it("signs in once and joins with the code", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.join_session = () => ok(session);
    expect(await joinClass(backend.client, "ABC234")).toEqual({ phase: "joined", session });
    expect(backend.auth.signInCount).toBe(1);
    expect(backend.rpcCallsOf("join_session")[0].args).toEqual({ p_code: "ABC234" });
    await joinClass(backend.client, "ABC234");
    expect(backend.auth.signInCount).toBe(1);
  });

  it.each([
    ["SESSION_CLOSED", { phase: "ended" }],
    ["SESSION_NOT_FOUND", { phase: "failed", message: "Class not found." }],
    ["RATE_LIMITED", { phase: "failed", message: "You're going too fast. Try again in a few seconds." }],
    ["Failed to fetch", { phase: "failed", message: "No connection. Check your network." }],
  ])("a refusal %s", async (code, state) => {
    const backend = new FakeBackend();
    backend.rpcAnswers.join_session = () => fail(code);
    expect(await joinClass(backend.client, "ABC234")).toEqual(state);
  });

  it("signs in again once when the backend no longer knows the stored sign-in", async () => {
    const backend = new FakeBackend();
    let calls = 0;
    backend.rpcAnswers.join_session = () => (++calls === 1 ? fail("NOT_AUTHENTICATED", 401) : ok(session));
    expect(await joinClass(backend.client, "ABC234")).toEqual({ phase: "joined", session });
    expect(backend.auth.signOutScopes).toEqual(["local"]);
    expect(backend.auth.signInCount).toBe(2);
  });

  it("reads a refusal that a server hands over as data", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.join_session = () => ok({ code: "P0001", message: "SESSION_NOT_FOUND", details: null, hint: null });
    expect(await joinClass(backend.client, "ABC234")).toEqual({ phase: "failed", message: "Class not found." });
  });

  it("never asks the backend about a malformed code", async () => {
    const backend = new FakeBackend();
    expect(await joinClass(backend.client, "AB")).toEqual({ phase: "failed", message: badCodeMessage });
    expect(backend.rpcCalls).toEqual([]);
  });

  // Each refused join counts against the student's few failed attempts; these can be no class's.
  it.each(["ABC2O4", "abc-204", "ABCI34", "ABC134", "ABCL34", "abcl34"])("refuses %s on the page", async (typed) => {
    const backend = new FakeBackend();
    backend.rpcAnswers.join_session = () => ok(session);
    expect(await joinClass(backend.client, normalizeCode(typed))).toEqual({ phase: "failed", message: "Class not found." });
    expect(backend.rpcCalls).toEqual([]);
    expect(backend.auth.signInCount).toBe(0);
  });

  it("says so when the anonymous sign-in fails", async () => {
    const backend = new FakeBackend();
    backend.auth.signInAnswer = () => ({ data: null, error: { message: "Failed to fetch" } });
    expect(await joinClass(backend.client, "ABC234")).toEqual({ phase: "failed", message: "No connection. Check your network." });
  });
});
