// Transactions of the test's own in the stack's database that hold a table lock until the test lets
// go: the way to make the backend answer one kind of request late, and only that kind, every time.

import { execFile, spawn } from "node:child_process";
import { join } from "node:path";
import { eventually } from "../support/backend";

const psql = "/usr/lib/postgresql/15/bin/psql";

/** psql on the stack's database as its superuser, which root reaches by switching to postgres. */
function psqlCommand(extra: string[]): [string, string[]] {
  const dir = process.env.TV_BACKEND_DIR;
  const port = process.env.TV_PG_PORT;
  if (!dir || !port) throw new Error("TV_BACKEND_DIR and TV_PG_PORT are not set; run the test through scripts/test-e2e.sh.");
  const args = ["-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", join(dir, "pg", "run"), "-p", port, "-U", "postgres", "-d", "tavrolin", ...extra];
  return process.getuid?.() === 0 ? ["runuser", ["-u", "postgres", "--", psql, ...args]] : [psql, args];
}

/** The first value of a query's first row. */
export function sqlValue(query: string): Promise<string> {
  const [command, args] = psqlCommand(["-c", query]);
  return new Promise((resolve, reject) => {
    execFile(command, args, { timeout: 30_000 }, (error, stdout, stderr) =>
      error ? reject(new Error(`psql failed on ${JSON.stringify(query)}: ${stderr || error.message}`)) : resolve(stdout.trim()),
    );
  });
}

export interface HeldLock {
  /** Rolls the holding transaction back, which lets every request waiting on the lock go on. */
  release(): Promise<void>;
}

const held = new Set<HeldLock>();

/** Runs `lockStatement` in a transaction that stays open until `release`. */
export async function holdLock(lockStatement: string): Promise<HeldLock> {
  const [command, args] = psqlCommand([]);
  const child = spawn(command, args, { stdio: ["pipe", "pipe", "pipe"] });
  let output = "";
  let exited = false;
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  child.on("exit", () => (exited = true));
  child.stdin.write(`begin;\n${lockStatement};\nselect 'lock held';\n`);
  await eventually(`the lock "${lockStatement}" (psql said: ${output || "nothing"})`, () => {
    if (exited) throw new Error(`psql ended before it held "${lockStatement}": ${output}`);
    return output.includes("lock held") ? true : undefined;
  }, 30_000);
  const lock: HeldLock = {
    release: async () => {
      if (!held.delete(lock)) return;
      child.stdin.end("rollback;\n");
      await eventually("psql to end after the rollback", () => (exited ? true : undefined), 30_000);
    },
  };
  held.add(lock);
  return lock;
}

/** Releases whatever a failed test left held. */
export async function releaseAllLocks(): Promise<void> {
  await Promise.all([...held].map((lock) => lock.release()));
}

/** Waits until `count` statements that mention `text` wait on a lock. */
export async function waitForLockWaits(text: string, count: number, timeoutMs = 30_000): Promise<void> {
  const query = `select count(*) from pg_stat_activity where wait_event_type = 'Lock' and position(${quoteLiteral(text)} in query) > 0`;
  const deadline = Date.now() + timeoutMs;
  let seen = "";
  while (Date.now() < deadline) {
    seen = await sqlValue(query);
    if (Number(seen) >= count) return;
    await new Promise((done) => setTimeout(done, 50));
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${count} statement(s) mentioning ${text} to wait on a lock (saw ${seen})`);
}

function quoteLiteral(text: string): string {
  return `'${text.replaceAll("'", "''")}'`;
}
