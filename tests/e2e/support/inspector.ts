// A client of WebKitGTK's remote inspector: reads the page listing over HTTP and evaluates
// JavaScript in one page through its socket. WebKit answers page commands only when they are
// wrapped in Target.sendMessageToTarget, and its Runtime.evaluate ignores awaitPromise, so a
// promise is awaited with a second command (Runtime.awaitPromise).

import WebSocket from "ws";

interface RemoteObject {
  type: string;
  subtype?: string;
  className?: string;
  description?: string;
  value?: unknown;
  objectId?: string;
}

interface EvaluationResult {
  result: RemoteObject;
  wasThrown?: boolean;
}

export class EvaluationError extends Error {}

// WebKit refuses to copy objects with deep reference chains (any DOM node), so objects are copied
// as JSON in the page. A node comes back as {} (truthy, as waitFor needs: return what you need of
// it), and an object that JSON cannot hold as its text.
const copyAsJson = `function () {
  if (this instanceof Node) return {};
  try {
    const text = JSON.stringify(this);
    return text === undefined ? null : JSON.parse(text);
  } catch (error) {
    return String(this);
  }
}`;

/** The page sockets the listing names, e.g. "/socket/1/2/WebPage". */
export async function listPageSockets(port: number): Promise<string[]> {
  const response = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(2_000) });
  const html = await response.text();
  return [...new Set([...html.matchAll(/\/socket\/\d+\/\d+\/WebPage/g)].map((m) => m[0]))];
}

export class InspectorPage {
  private targetId: string | null = null;
  private outerId = 0;
  private innerId = 0;
  private readonly pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private closed = false;

  private constructor(
    private readonly socket: WebSocket,
    readonly path: string,
  ) {
    socket.on("message", (data) => this.receive(data.toString()));
    socket.on("close", () => this.fail(new Error(`the inspector socket ${path} closed (did the program exit?)`)));
    socket.on("error", (err) => this.fail(new Error(`the inspector socket ${path} failed: ${err.message}`)));
  }

  static async connect(port: number, path: string, timeoutMs = 10_000): Promise<InspectorPage> {
    const socket = new WebSocket(`ws://127.0.0.1:${port}${path}`);
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no inspector socket at ${path} within ${timeoutMs} ms`)), timeoutMs);
      socket.once("open", () => (clearTimeout(timer), resolve()));
      socket.once("error", (err) => (clearTimeout(timer), reject(err)));
    });
    const page = new InspectorPage(socket, path);
    const deadline = Date.now() + timeoutMs;
    while (page.targetId === null) {
      if (Date.now() > deadline) throw new Error(`the inspector named no target on ${path} within ${timeoutMs} ms`);
      await new Promise((r) => setTimeout(r, 20));
    }
    return page;
  }

  private receive(text: string) {
    let message: { method?: string; params?: Record<string, unknown>; id?: number; error?: { message: string } };
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message.method === "Target.targetCreated") {
      this.targetId = (message.params?.targetInfo as { targetId: string }).targetId;
    } else if (message.method === "Target.targetDestroyed") {
      if (message.params?.targetId === this.targetId) this.targetId = null;
    } else if (message.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse(message.params?.message as string) as { id: number; result?: unknown; error?: { message: string } };
      const waiting = this.pending.get(inner.id);
      if (!waiting) return;
      this.pending.delete(inner.id);
      if (inner.error) waiting.reject(new EvaluationError(inner.error.message));
      else waiting.resolve(inner.result);
    } else if (message.id !== undefined && message.error) {
      // The wrapper itself was refused (no such target, typically while the page reloads).
      const failure = new EvaluationError(`the inspector refused a command: ${message.error.message}`);
      for (const [id, waiting] of this.pending) {
        this.pending.delete(id);
        waiting.reject(failure);
      }
    }
  }

  private fail(err: Error) {
    this.closed = true;
    for (const [id, waiting] of this.pending) {
      this.pending.delete(id);
      waiting.reject(err);
    }
  }

  private command<T>(method: string, params: Record<string, unknown>, timeoutMs: number): Promise<T> {
    if (this.closed) return Promise.reject(new Error(`the inspector socket ${this.path} is closed`));
    if (this.targetId === null) return Promise.reject(new EvaluationError(`the page behind ${this.path} has no target right now`));
    const id = ++this.innerId;
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method} got no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, {
        resolve: (v) => (clearTimeout(timer), resolve(v as T)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      this.socket.send(
        JSON.stringify({
          id: ++this.outerId,
          method: "Target.sendMessageToTarget",
          params: { targetId: this.targetId, message: JSON.stringify({ id, method, params }) },
        }),
      );
    });
  }

  /**
   * Evaluates `expression` in the page and returns its value (awaited when it is a promise),
   * copied as JSON. A thrown error or a rejected promise becomes an EvaluationError.
   */
  async evaluate<T = unknown>(expression: string, timeoutMs = 30_000): Promise<T> {
    const group = "tv-e2e";
    const held: string[] = [];
    const byValue = async (answer: EvaluationResult): Promise<EvaluationResult> => {
      if (answer.wasThrown || !answer.result.objectId) return answer;
      held.push(answer.result.objectId);
      return this.command<EvaluationResult>(
        "Runtime.callFunctionOn",
        { objectId: answer.result.objectId, functionDeclaration: copyAsJson, returnByValue: true },
        timeoutMs,
      );
    };
    try {
      let answer = await this.command<EvaluationResult>("Runtime.evaluate", { expression, objectGroup: group }, timeoutMs);
      if (!answer.wasThrown && answer.result.className === "Promise" && answer.result.objectId) {
        held.push(answer.result.objectId);
        answer = await this.command<EvaluationResult>("Runtime.awaitPromise", { promiseObjectId: answer.result.objectId }, timeoutMs);
      }
      answer = await byValue(answer);
      if (answer.wasThrown) {
        const what = answer.result.description ?? String(answer.result.value);
        throw new EvaluationError(`the page threw: ${what}`);
      }
      return answer.result.value as T;
    } finally {
      // Every object handed out stays alive in the page until released.
      if (!this.closed && this.targetId !== null) {
        for (const objectId of held) this.command("Runtime.releaseObject", { objectId }, timeoutMs).catch(() => undefined);
        this.command("Runtime.releaseObjectGroup", { objectGroup: group }, timeoutMs).catch(() => undefined);
      }
    }
  }

  close() {
    this.closed = true;
    this.socket.close();
  }
}
