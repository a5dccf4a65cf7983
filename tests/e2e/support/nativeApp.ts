// Runs the real desktop program as a user's session would, and drives its two pages (control and
// overlay) through WebKitGTK's remote inspector.

import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { alive, descendantsOf } from "../../support/processes";
import { InspectorPage, listPageSockets } from "./inspector";

export type PageLabel = "control" | "overlay";

/** A home folder of its own for the program: settings, local storage, sockets and Downloads. */
export interface TempHome {
  path: string;
  downloads: string;
  env: Record<string, string>;
  remove(): void;
}

export function makeTempHome(): TempHome {
  const path = mkdtempSync(join(tmpdir(), "tv-e2e-home-"));
  for (const sub of ["data", "cache", "config", "Downloads"]) mkdirSync(join(path, sub), { recursive: true });
  mkdirSync(join(path, "run"), { mode: 0o700 });
  return {
    path,
    downloads: join(path, "Downloads"),
    env: {
      HOME: path,
      XDG_DATA_HOME: join(path, "data"),
      XDG_CACHE_HOME: join(path, "cache"),
      XDG_CONFIG_HOME: join(path, "config"),
      XDG_RUNTIME_DIR: join(path, "run"),
    },
    // WebKit's helper processes may still be writing their caches for a moment.
    remove: () => rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

export interface LaunchOptions {
  /** Reuse a home (to restart with the same settings); a fresh one is made and removed otherwise. */
  home?: TempHome;
  args?: string[];
  env?: Record<string, string>;
  /** How long to wait for both pages to be listed and answer. */
  startTimeoutMs?: number;
}

export interface RunningProgram {
  pid: number;
  home: TempHome;
  inspectorPort: number;
  /** Everything the program wrote so far. */
  stdout(): string;
  stderr(): string;
  /** Evaluates `expression` in the page; a promise is awaited; the value comes back as JSON. */
  evaluate<T = unknown>(label: PageLabel, expression: string, timeoutMs?: number): Promise<T>;
  /** Evaluates until the result is truthy (errors while the page loads count as not yet). */
  waitFor<T = unknown>(label: PageLabel, expression: string, timeoutMs?: number): Promise<T>;
  /** Ends the program (SIGTERM, then SIGKILL after timeoutMs); resolves with its exit code or signal. */
  exit(timeoutMs?: number): Promise<number | string>;
  kill(): void;
  /** Whether the process still runs. */
  running(): boolean;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

let nextSlot = 0;

/**
 * A free loopback port for the inspector: from the stack's range (base+10 to base+19) when a
 * stack is set, else one the system hands out. Slots rotate so a restarted program never waits
 * for the previous one's port.
 */
export async function inspectorPort(): Promise<number> {
  const base = Number(process.env.TV_E2E_PORT_BASE);
  if (Number.isInteger(base) && base > 0) {
    for (let i = 0; i < 10; i += 1) {
      const port = base + 10 + ((nextSlot + i) % 10);
      if (await portFree(port)) {
        nextSlot = (nextSlot + i + 1) % 10;
        return port;
      }
    }
    throw new Error(`no free inspector port in ${base + 10}-${base + 19}; are ten programs of this stack running?`);
  }
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

export function programPath(): string {
  const path = process.env.TV_E2E_PROGRAM;
  if (!path) throw new Error("TV_E2E_PROGRAM is not set; run the test through scripts/test-e2e.sh (it builds the program and sets it).");
  return path;
}

const running = new Set<RunningProgram>();

/** Ends every program launched by this file that is still running (for afterAll/afterEach). */
export async function exitAllPrograms(): Promise<void> {
  await Promise.all([...running].map((p) => p.exit(5_000)));
}

export async function launchProgram(options: LaunchOptions = {}): Promise<RunningProgram> {
  if (!process.env.DISPLAY) throw new Error("DISPLAY is not set; run the test through scripts/test-e2e.sh (it starts a virtual display).");
  const ownHome = !options.home;
  const home = options.home ?? makeTempHome();
  const port = await inspectorPort();
  const child: ChildProcess = spawn(programPath(), options.args ?? [], {
    env: {
      ...process.env,
      ...home.env,
      GDK_BACKEND: "x11",
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  let err = "";
  child.stdout?.on("data", (d) => (out += d.toString()));
  child.stderr?.on("data", (d) => (err += d.toString()));
  let exitResult: number | string | null = null;
  const exited = new Promise<number | string>((resolve) => {
    child.once("exit", (code, signal) => {
      exitResult = code ?? signal ?? "unknown";
      resolve(exitResult);
    });
  });
  if (child.pid === undefined) throw new Error(`cannot start ${programPath()}`);
  const pid = child.pid;
  const pages = new Map<PageLabel, InspectorPage>();

  const program: RunningProgram = {
    pid,
    home,
    inspectorPort: port,
    stdout: () => out,
    stderr: () => err,
    running: () => exitResult === null,
    async evaluate<T>(label: PageLabel, expression: string, timeoutMs?: number) {
      const page = pages.get(label);
      if (!page) throw new Error(`no ${label} page is connected`);
      return page.evaluate<T>(expression, timeoutMs);
    },
    async waitFor<T>(label: PageLabel, expression: string, timeoutMs = 20_000) {
      const deadline = Date.now() + timeoutMs;
      let last = "";
      for (;;) {
        if (exitResult !== null) throw new Error(`the program exited (${exitResult}) while waiting for ${expression}\n${err.slice(-2000)}`);
        try {
          const value = await program.evaluate<T>(label, expression, Math.max(1_000, deadline - Date.now()));
          if (value) return value;
          last = `last value: ${JSON.stringify(value)}`;
        } catch (e) {
          last = `last error: ${(e as Error).message}`;
        }
        if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting in ${label} for ${expression} (${last})`);
        await sleep(100);
      }
    },
    async exit(timeoutMs = 10_000) {
      for (const page of pages.values()) page.close();
      pages.clear();
      // Taken before the program goes: its helpers are then re-parented and no longer found.
      const helpers = exitResult === null ? descendantsOf(pid) : [];
      if (exitResult === null) {
        child.kill("SIGTERM");
        const result = await Promise.race([exited, sleep(timeoutMs).then(() => null)]);
        if (result === null) {
          child.kill("SIGKILL");
          await exited;
        }
      }
      // The helpers end by themselves once the program is gone; they must not outlive the test.
      for (let i = 0; i < 50 && helpers.some(alive); i += 1) await sleep(100);
      for (const helper of helpers.filter(alive)) process.kill(helper, "SIGKILL");
      running.delete(program);
      if (ownHome) home.remove();
      return exitResult ?? "unknown";
    },
    kill() {
      child.kill("SIGKILL");
    },
  };
  running.add(program);

  try {
    await connectPages(port, pages, options.startTimeoutMs ?? 30_000, () => exitResult, () => err);
  } catch (e) {
    await program.exit(2_000);
    throw e;
  }
  return program;
}

async function connectPages(
  port: number,
  pages: Map<PageLabel, InspectorPage>,
  timeoutMs: number,
  exitResult: () => number | string | null,
  stderr: () => string,
): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  // A socket opened before the listing names every page crashes the inspector server, so wait
  // for both pages first.
  let sockets: string[] = [];
  while (sockets.length < 2) {
    if (exitResult() !== null) throw new Error(`the program exited (${exitResult()}) before both pages were listed\n${stderr().slice(-2000)}`);
    if (Date.now() > deadline) throw new Error(`the inspector listed ${sockets.length} page(s) within ${timeoutMs} ms, not 2`);
    await sleep(100);
    sockets = await listPageSockets(port).catch(() => []);
  }
  for (const path of sockets) {
    const page = await InspectorPage.connect(port, path, Math.max(1_000, deadline - Date.now()));
    let label: string | null = null;
    while (label === null) {
      try {
        label = await page.evaluate<string>("window.__TV_SHELL__.metadata.currentWindow.label", 2_000);
      } catch (e) {
        if (Date.now() > deadline) throw new Error(`the page at ${path} did not name its window: ${(e as Error).message}`);
        await sleep(100);
      }
    }
    if (label !== "control" && label !== "overlay") throw new Error(`the page at ${path} is labelled "${label}"`);
    pages.set(label, page);
  }
  if (!pages.has("control") || !pages.has("overlay")) throw new Error(`expected a control and an overlay page, found ${[...pages.keys()].join(", ")}`);
}
