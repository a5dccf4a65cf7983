// @vitest-environment node
import { createServer, type Server, type Socket } from "node:net";
import { createServer as createHttpServer } from "node:http";
import type { AddressInfo } from "node:net";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { boundedFetch } from "./boundedFetch";
import { errorMessage, noConnectionMessage } from "./errors";

const open: Array<{ server: Server; sockets: Set<Socket> }> = [];

/** A backend that accepts every connection, reads what is sent and never says a word. */
async function silentBackend(): Promise<string> {
  const sockets = new Set<Socket>();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("data", () => undefined);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  open.push({ server, sockets });
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}

async function answeringBackend(body: string): Promise<string> {
  const server = createHttpServer((_request, response) => {
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  open.push({ server, sockets: new Set() });
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}

afterEach(async () => {
  for (const { server, sockets } of open.splice(0)) {
    for (const socket of sockets) socket.destroy();
    await new Promise((resolve) => server.close(resolve));
  }
});

const key = "sb_publishable_0123456789abcdefghijklmnopqrstuv";

describe("boundedFetch", () => {
  it("turns a backend that never answers into the client's network failure, which reads as no connection", async () => {
    const url = await silentBackend();
    const client = createClient(url, key, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket as never },
      global: { fetch: boundedFetch(300) },
    });
    const started = Date.now();
    const { data, error } = await client.rpc("create_session", { p_title: null });
    expect(Date.now() - started).toBeLessThan(10_000);
    expect(data).toBeNull();
    expect(errorMessage(error)).toBe(noConnectionMessage);
  });

  it.each([
    ["a table read (GET, which the library retries on a network failure)", "GET", (c: SupabaseClient) => c.from("questions").select("id")],
    ["a procedure call (POST)", "POST", (c: SupabaseClient) => c.rpc("create_session", { p_title: null })],
  ])("sends %s once to a backend that never answers, and ends at the bound", async (_name, method, call) => {
    vi.useFakeTimers();
    try {
      const sent: string[] = [];
      // Like the platform's fetch, it ends only at its signal.
      const silent: typeof fetch = (_input, init) => {
        sent.push(init?.method ?? "GET");
        return new Promise((_resolve, reject) => {
          init?.signal?.addEventListener("abort", () => reject(init.signal?.reason as Error), { once: true });
        });
      };
      const client = createClient("http://127.0.0.1:9", key, {
        auth: { persistSession: false, autoRefreshToken: false, storageKey: `bounded-${method}` },
        realtime: { transport: WebSocket as never },
        global: { fetch: boundedFetch(2_000, silent) },
      });
      let answer: { data: unknown; error: unknown } | undefined;
      void call(client).then((reply) => (answer = reply));

      await vi.advanceTimersByTimeAsync(1_999);
      expect(answer).toBeUndefined();
      await vi.advanceTimersByTimeAsync(1);
      expect(answer?.data).toBeNull();
      expect(errorMessage(answer?.error)).toBe(noConnectionMessage);
      await vi.advanceTimersByTimeAsync(120_000);
      expect(sent).toEqual([method]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("passes an answer in time through untouched", async () => {
    const url = await answeringBackend('{"ok":true}');
    const reply = await boundedFetch(5_000)(`${url}/rest/v1/rpc/x`, { method: "POST" });
    expect(await reply.json()).toEqual({ ok: true });
  });

  it("still ends at the caller's own signal, with the caller's reason", async () => {
    const url = await silentBackend();
    const caller = new AbortController();
    const pending = boundedFetch(60_000)(url, { signal: caller.signal });
    caller.abort(new Error("the caller gave up"));
    await expect(pending).rejects.toThrow("the caller gave up");
  });
});
