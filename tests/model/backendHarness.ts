// What the live model's integration tests need around the real local backend: its address from the
// environment, backend clients that behave like separate devices, scripted students and phones,
// and a way to take the gateway down and bring it back.

import { execFile } from "node:child_process";
import { join } from "node:path";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { gatewayPid, startBackend, stopGateway } from "../backend/gatewaySupport";

export interface BackendAddress {
  url: string;
  key: string;
}

/** The test backend's address, or null when the environment names none. */
export function backendAddress(): BackendAddress | null {
  const url = process.env.TV_TEST_BACKEND_URL;
  const key = process.env.TV_TEST_PUBLISHABLE_KEY;
  if (!url) return null;
  if (!key) throw new Error("TV_TEST_BACKEND_URL is set but TV_TEST_PUBLISHABLE_KEY is not; export the backend's publishable key too.");
  return { url, key };
}

export const skipReason =
  "live model integration tests skipped: TV_TEST_BACKEND_URL is not set (scripts/test.sh starts a local backend and sets it)";

/** A storage of its own per client, so two clients in one process are two devices. */
export function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

let clients = 0;

export interface TestClient {
  client: SupabaseClient;
  storage: ReturnType<typeof memoryStorage>;
  storageKey: string;
}

/** A client of its own, with `fetch` in place of the platform's where given (to watch its requests). */
export function makeClient(address: BackendAddress, initialStorage: Record<string, string> = {}, fetch?: typeof globalThis.fetch): TestClient {
  clients += 1;
  // Distinct keys also keep the library's cross-tab sign-in broadcast from linking the clients.
  const storageKey = `tv-test-client-${process.pid}-${clients}`;
  const storage = memoryStorage(initialStorage);
  const client = createClient(address.url, address.key, {
    auth: { storage, storageKey, persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket as never },
    ...(fetch ? { global: { fetch } } : {}),
  });
  return { client, storage, storageKey };
}

/** A second client signed in as the same user, as another device of the same teacher would be. */
export function sameUserElsewhere(address: BackendAddress, original: TestClient, fetch?: typeof globalThis.fetch): TestClient {
  const stored = original.storage.getItem(original.storageKey);
  if (!stored) throw new Error("the original client holds no sign-in to copy");
  const copy = makeClient(address, {}, fetch);
  copy.storage.setItem(copy.storageKey, stored);
  return copy;
}

export async function expectData<T>(request: PromiseLike<{ data: unknown; error: unknown }>, what: string): Promise<T> {
  const { data, error } = await request;
  if (error) throw new Error(`${what} failed: ${JSON.stringify(error)}`);
  return data as T;
}

/** A student who signed in anonymously and joined the class by its code. */
export async function joinedStudent(address: BackendAddress, code: string): Promise<SupabaseClient> {
  const { client } = makeClient(address);
  await expectData(client.auth.signInAnonymously(), "student sign-in");
  await expectData(client.rpc("join_session", { p_code: code }), "join_session");
  return client;
}

export async function closeClient(client: SupabaseClient): Promise<void> {
  await client.removeAllChannels();
  client.realtime.disconnect();
}

// ---- the gateway process of the test backend ----

function backendDir(): string {
  const dir = process.env.TV_BACKEND_DIR;
  if (!dir) throw new Error("TV_BACKEND_DIR is not set; the gateway restart test needs the test backend's data folder.");
  return dir;
}

/** Stopping and starting the test backend's gateway is shared with the gateway's own restart tests. */
export { gatewayPid, stopGateway, startBackend as startGateway };

/** Runs SQL in the test database as its owner; values go in as psql variables, never into the text. */
async function runSqlAsOwner(sql: string, variables: Record<string, string>): Promise<void> {
  const pgPort = process.env.TV_PG_PORT;
  if (!pgPort) throw new Error("TV_PG_PORT is not set; this test writes to the test database directly and needs its port.");
  const socketDir = join(backendDir(), "pg", "run");
  const psql = "/usr/lib/postgresql/15/bin/psql";
  const args = ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", socketDir, "-p", pgPort, "-d", "tavrolin"];
  for (const [name, value] of Object.entries(variables)) args.push("-v", `${name}=${value}`);
  const asRoot = process.getuid?.() === 0;
  const [command, commandArgs] = asRoot ? ["runuser", ["-u", "postgres", "--", psql, ...args]] : [psql, args];
  await new Promise<void>((resolve, reject) => {
    const child = execFile(command, commandArgs, { timeout: 30_000 }, (error, _stdout, stderr) =>
      error ? reject(new Error(`psql failed: ${stderr || error.message}`)) : resolve(),
    );
    child.stdin?.end(sql);
  });
}

/**
 * Writes a question straight into the database while the gateway is down: its broadcast goes
 * nowhere, so the feed can only learn of it by reloading.
 */
export function insertQuestionBehindTheGateway(sessionId: string, body: string): Promise<void> {
  return runSqlAsOwner("insert into public.questions (session_id, body) values (:'sid', :'body');\n", { sid: sessionId, body });
}

/** Writes `count` questions "Old question 0".. into a class, one second apart, oldest first. */
export function insertOldQuestions(sessionId: string, count: number): Promise<void> {
  return runSqlAsOwner(
    `insert into public.questions (session_id, body, created_at)
     select :'sid', 'Old question ' || g, now() - make_interval(secs => :count - g)
       from generate_series(0, :count - 1) as g;\n`,
    { sid: sessionId, count: String(count) },
  );
}

/** Removes a user as an administrator would; the backend then refuses that user's stored sign-in. */
export function deleteUser(userId: string): Promise<void> {
  return runSqlAsOwner("delete from auth.users where id = :'uid';\n", { uid: userId });
}

/** Lets a class run past its expiry without closing it, as a class left open overnight would. */
export function expireClass(sessionId: string): Promise<void> {
  return runSqlAsOwner("update public.sessions set expires_at = now() - interval '1 minute' where id = :'sid';\n", { sid: sessionId });
}
