// A small stand-in for the backend client, for the unit tests of the live class model: it records
// every query, procedure call and channel, and lets a test answer them (now or later) and push
// broadcasts, channel statuses and sign-in events that a real server could hardly be made to send.

import type { SupabaseClient } from "@supabase/supabase-js";

export interface Answer {
  data: unknown;
  error: unknown;
  status?: number;
}

export interface QueryRecord {
  table: string;
  op: "select" | "update";
  columns?: string;
  values?: unknown;
  filters: Array<[op: string, column: string, value: unknown]>;
  order?: { column: string; ascending: boolean };
  limit?: number;
  maybeSingle?: boolean;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const ok = (data: unknown): Answer => ({ data, error: null, status: 200 });
export const fail = (message: string, status = 400): Answer => ({ data: null, error: { message, code: "P0001" }, status });

type StatusCallback = (status: string, err?: Error) => void;
type BroadcastCallback = (message: { type: "broadcast"; event: string; payload: unknown }) => void;

export class FakeChannel {
  readonly handlers = new Map<string, BroadcastCallback[]>();
  statusCallback: StatusCallback | undefined;
  subscribed = false;
  removed = false;

  constructor(
    readonly name: string,
    readonly options: unknown,
  ) {}

  on(type: string, filter: { event: string }, callback: BroadcastCallback): this {
    if (type !== "broadcast") throw new Error(`the fake channel only knows broadcast listeners, not ${type}`);
    const list = this.handlers.get(filter.event) ?? [];
    list.push(callback);
    this.handlers.set(filter.event, list);
    return this;
  }

  subscribe(callback?: StatusCallback): this {
    this.subscribed = true;
    this.statusCallback = callback;
    return this;
  }

  /** Delivers a broadcast as the server would. */
  broadcast(event: string, payload: unknown): void {
    for (const callback of this.handlers.get(event) ?? []) callback({ type: "broadcast", event, payload });
  }

  /** Reports a join status to the channel's status callback. */
  status(state: "SUBSCRIBED" | "CHANNEL_ERROR" | "TIMED_OUT" | "CLOSED"): void {
    this.statusCallback?.(state);
  }
}

export interface FakeSession {
  access_token: string;
  refresh_token: string;
  user: { id: string };
}

type AuthListener = (event: string, session: FakeSession | null) => void;

export class FakeAuth {
  storedSession: FakeSession | null = null;
  readonly listeners = new Set<AuthListener>();
  signInCount = 0;
  signOutScopes: string[] = [];
  /** What the next anonymous sign-ins answer; a session is made up when it is left alone. */
  signInAnswer: () => Promise<Answer> | Answer = () => {
    const session = this.newSession();
    this.storedSession = session;
    this.emit("SIGNED_IN", session);
    return { data: { session, user: session.user }, error: null };
  };
  getUserAnswer: () => Promise<Answer> | Answer = () => ({ data: { user: this.storedSession?.user ?? null }, error: null });
  private users = 0;

  newSession(): FakeSession {
    this.users += 1;
    return { access_token: `token-${this.users}`, refresh_token: `refresh-${this.users}`, user: { id: `user-${this.users}` } };
  }

  emit(event: string, session: FakeSession | null): void {
    for (const listener of [...this.listeners]) listener(event, session);
  }

  async signInAnonymously(): Promise<Answer> {
    this.signInCount += 1;
    return this.signInAnswer();
  }

  onAuthStateChange(listener: AuthListener) {
    this.listeners.add(listener);
    // Like the library: INITIAL_SESSION comes once, after its own initialisation, not synchronously.
    void Promise.resolve().then(() => {
      if (this.listeners.has(listener)) listener("INITIAL_SESSION", this.storedSession);
    });
    return { data: { subscription: { unsubscribe: () => this.listeners.delete(listener) } } };
  }

  async getSession(): Promise<Answer> {
    return { data: { session: this.storedSession }, error: null };
  }

  async getUser(): Promise<Answer> {
    return this.getUserAnswer();
  }

  async signOut(options: { scope: string }): Promise<{ error: null }> {
    this.signOutScopes.push(options.scope);
    this.storedSession = null;
    this.emit("SIGNED_OUT", null);
    return { error: null };
  }
}

type QueryHandler = (query: QueryRecord) => Promise<Answer> | Answer;
type RpcHandler = (args: Record<string, unknown>) => Promise<Answer> | Answer;

export class FakeBackend {
  readonly auth = new FakeAuth();
  readonly queries: QueryRecord[] = [];
  readonly rpcCalls: Array<{ name: string; args: Record<string, unknown> }> = [];
  readonly channels: FakeChannel[] = [];
  /** Answers every table query; by default an empty list (or no row for a single-row read). */
  onQuery: QueryHandler = (query) => ok(query.maybeSingle ? null : query.op === "update" ? null : []);
  /** Answers the named procedures; an unknown name answers an error. */
  readonly rpcAnswers: Record<string, RpcHandler> = {};
  /** Resolves `realtime.setAuth`; replace it to hold a join back. */
  setAuth: () => Promise<void> = async () => undefined;

  readonly client: SupabaseClient;

  constructor() {
    const backend = this;
    const fakeClient = {
      auth: this.auth,
      from: (table: string) => backend.queryBuilder(table),
      rpc: (name: string, args: Record<string, unknown> = {}) => {
        backend.rpcCalls.push({ name, args });
        const handler = backend.rpcAnswers[name];
        return Promise.resolve(handler ? handler(args) : fail(`no fake answer for ${name}`));
      },
      channel: (name: string, options: unknown) => {
        const channel = new FakeChannel(name, options);
        backend.channels.push(channel);
        return channel;
      },
      removeChannel: async (channel: FakeChannel) => {
        channel.removed = true;
        channel.status("CLOSED");
        return "ok";
      },
      realtime: { setAuth: () => backend.setAuth() },
    };
    this.client = fakeClient as unknown as SupabaseClient;
  }

  /** The channels of that name that are still in use. */
  liveChannels(name: string): FakeChannel[] {
    return this.channels.filter((channel) => channel.name === name && !channel.removed);
  }

  /** The one live channel of that name; fails the test when there is not exactly one. */
  channel(name: string): FakeChannel {
    const found = this.liveChannels(name);
    if (found.length !== 1) throw new Error(`expected one live channel ${name}, found ${found.length}`);
    return found[0];
  }

  rpcCallsOf(name: string) {
    return this.rpcCalls.filter((call) => call.name === name);
  }

  queriesOf(table: string, op: QueryRecord["op"] = "select") {
    return this.queries.filter((query) => query.table === table && query.op === op);
  }

  private queryBuilder(table: string) {
    const backend = this;
    const record: QueryRecord = { table, op: "select", filters: [] };
    let started: Promise<Answer> | undefined;
    const run = () => {
      if (!started) {
        backend.queries.push(record);
        started = Promise.resolve(backend.onQuery(record));
      }
      return started;
    };
    const builder = {
      select(columns = "*") {
        record.columns = columns;
        return builder;
      },
      update(values: unknown) {
        record.op = "update";
        record.values = values;
        return builder;
      },
      eq: (column: string, value: unknown) => filter("eq", column, value),
      gt: (column: string, value: unknown) => filter("gt", column, value),
      in: (column: string, value: unknown) => filter("in", column, value),
      order(column: string, options: { ascending?: boolean } = {}) {
        record.order = { column, ascending: options.ascending ?? true };
        return builder;
      },
      limit(count: number) {
        record.limit = count;
        return builder;
      },
      maybeSingle() {
        record.maybeSingle = true;
        return builder;
      },
      then<A, B>(onFulfilled?: (value: Answer) => A, onRejected?: (reason: unknown) => B) {
        return run().then(onFulfilled, onRejected);
      },
    };
    function filter(op: string, column: string, value: unknown) {
      record.filters.push([op, column, value]);
      return builder;
    }
    return builder;
  }
}

/** Lets every pending promise callback run, including those queued by the ones before. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}
