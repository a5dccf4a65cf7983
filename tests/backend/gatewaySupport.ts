// What the gateway's integration tests share: the test backend's address from the environment,
// clients that act as separate devices, raw HTTP and socket helpers, and bounded waiting.

import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { createClient, type RealtimeChannel, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { alive } from "../support/processes";

export const repoRoot = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const run = promisify(execFile);

export interface Backend {
  url: string;
  key: string;
  secretKey: string | undefined;
}

export const skipMessage =
  "gateway integration tests skipped: TV_TEST_BACKEND_URL is not set (scripts/test-backend.sh or scripts/test.sh start a test backend and set it)";

export function testBackend(): Backend | null {
  const url = process.env.TV_TEST_BACKEND_URL;
  if (!url) return null;
  const key = process.env.TV_TEST_PUBLISHABLE_KEY;
  if (!key) throw new Error("TV_TEST_BACKEND_URL is set but TV_TEST_PUBLISHABLE_KEY is not; export the backend's publishable key too.");
  return { url, key, secretKey: process.env.TV_TEST_SECRET_KEY };
}

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  };
}

let made = 0;
const everyClient: SupabaseClient[] = [];

/** A client with storage of its own, as a separate device would have. */
export function device(backend: Backend): SupabaseClient {
  made += 1;
  const client = createClient(backend.url, backend.key, {
    auth: {
      storage: memoryStorage(),
      storageKey: `tv-gateway-test-${process.pid}-${made}`,
      persistSession: true,
      autoRefreshToken: false,
      detectSessionInUrl: false,
    },
    realtime: { transport: WebSocket as never },
  });
  everyClient.push(client);
  return client;
}

export async function closeAllClients(): Promise<void> {
  for (const client of everyClient.splice(0)) {
    await client.removeAllChannels();
    client.realtime.disconnect();
  }
}

export async function ok<T>(request: PromiseLike<{ data: unknown; error: unknown }>, what: string): Promise<T> {
  const { data, error } = await request;
  if (error) throw new Error(`${what} failed: ${JSON.stringify(error)}`);
  return data as T;
}

/** The error message of a call that must fail. */
export async function refusal(request: PromiseLike<{ data: unknown; error: unknown }>): Promise<string> {
  const { error } = await request;
  if (!error) throw new Error("the call succeeded but was expected to be refused");
  return (error as { message: string }).message;
}

export async function signedIn(backend: Backend): Promise<SupabaseClient> {
  const client = device(backend);
  await ok(client.auth.signInAnonymously(), "anonymous sign-in");
  return client;
}

export async function accessToken(client: SupabaseClient): Promise<string> {
  const { data } = await client.auth.getSession();
  if (!data.session) throw new Error("the client holds no session");
  return data.session.access_token;
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `check` every 25 ms until it returns a value other than undefined, for at most `ms`. */
export async function eventually<T>(what: string, check: () => T | undefined, ms = 10_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(25);
  }
}

export interface Listening {
  channel: RealtimeChannel;
  statuses: string[];
  errors: string[];
  received: { event: string; payload: Record<string, unknown> }[];
}

/** A private channel on `topic` that records every broadcast and status. */
export async function listen(client: SupabaseClient, topic: string): Promise<Listening> {
  await client.realtime.setAuth();
  const record: Listening = { channel: client.channel(topic, { config: { private: true } }), statuses: [], errors: [], received: [] };
  record.channel.on("broadcast", { event: "*" }, (message) => {
    record.received.push({ event: message.event as string, payload: message.payload as Record<string, unknown> });
  });
  record.channel.subscribe((status, err) => {
    record.statuses.push(status);
    if (err) record.errors.push(err.message);
  });
  return record;
}

export async function subscribed(backend: Backend, client: SupabaseClient, topic: string): Promise<Listening> {
  const record = await listen(client, topic);
  await eventually(`${topic} to be joined`, () => (record.statuses.includes("SUBSCRIBED") ? true : undefined));
  return record;
}

/** Plain HTTP against the gateway, for what the client library never sends. */
export async function raw(
  backend: Backend,
  path: string,
  init: { method?: string; headers?: Record<string, string>; body?: string } = {},
): Promise<{ status: number; body: string; json: () => unknown; headers: Headers }> {
  const response = await fetch(backend.url + path, {
    method: init.method ?? "GET",
    headers: { apikey: backend.key, ...(init.headers ?? {}) },
    body: init.body,
  });
  const body = await response.text();
  return { status: response.status, body, json: () => JSON.parse(body), headers: response.headers };
}

/** A realtime socket without the client library, for frames the library never sends. */
export function rawSocket(backend: Backend, key = backend.key): Promise<WebSocket> {
  const url = `${backend.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${encodeURIComponent(key)}&vsn=2.0.0`;
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    socket.once("open", () => resolve(socket));
    socket.once("error", reject);
  });
}

export function framesOf(socket: WebSocket): unknown[][] {
  const frames: unknown[][] = [];
  socket.on("message", (data) => frames.push(JSON.parse(data.toString())));
  return frames;
}

// ---- the test backend's processes ----

function backendDir(): string {
  const dir = process.env.TV_BACKEND_DIR;
  if (!dir) throw new Error("TV_BACKEND_DIR is not set; restart tests need the test backend's data folder.");
  return dir;
}

export function ownsTestBackend(): boolean {
  return Boolean(process.env.TV_BACKEND_DIR && process.env.TV_PG_PORT);
}

/** The pid in the gateway's pid file, only when that process really is the gateway. */
export function gatewayPid(): number | null {
  const file = join(backendDir(), "gateway.pid");
  if (!existsSync(file)) return null;
  const pid = Number(readFileSync(file, "utf8").trim());
  if (!Number.isInteger(pid) || pid <= 0) return null;
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("tv-gateway") ? pid : null;
  } catch {
    return null;
  }
}

export async function stopGateway(): Promise<void> {
  const pid = gatewayPid();
  if (pid === null) throw new Error("the test backend's gateway is not running (no live pid in its pid file)");
  process.kill(pid, "SIGTERM");
  for (let i = 0; i < 100 && alive(pid); i += 1) await sleep(100);
  if (alive(pid)) throw new Error(`the gateway (pid ${pid}) did not stop within 10 s`);
}

export async function startBackend(): Promise<void> {
  await run("bash", [join(repoRoot, "scripts", "local-backend.sh"), "start"], { env: process.env, timeout: 60_000 });
}

/** Runs one of PostgreSQL's programs as the postgres user, which root must switch to. */
async function asPostgres(program: string, args: string[]): Promise<void> {
  const path = `/usr/lib/postgresql/15/bin/${program}`;
  const asRoot = process.getuid?.() === 0;
  const [command, commandArgs] = asRoot ? ["runuser", ["-u", "postgres", "--", path, ...args]] : [path, args];
  await run(command, commandArgs, { timeout: 60_000, maxBuffer: 1 << 20 });
}

/** Runs SQL in the test database as its superuser (for what no API caller may do). */
export async function superuserSql(sql: string): Promise<void> {
  await asPostgres("psql", ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", join(backendDir(), "pg", "run"), "-p", process.env.TV_PG_PORT ?? "", "-U", "postgres", "-d", "tavrolin", "-c", sql]);
}

/** Restarts the test backend's PostgreSQL under the running gateway. */
export async function restartPostgres(): Promise<void> {
  const data = join(backendDir(), "pg", "data");
  // A log file of its own, or the server would hold this process's output pipe open.
  await asPostgres("pg_ctl", ["-D", data, "-l", join(backendDir(), "pg", "postgres.log"), "-m", "fast", "-w", "-t", "30", "restart"]);
}
