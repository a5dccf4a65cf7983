// The stack's backend from a test's side: scripted students acting through the client library as
// anonymous devices, and reads with the secret key for assertions that no caller could make.

import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { closeAllClients, ok, signedIn, testBackend, type Backend } from "../../backend/gatewaySupport";

export { closeAllClients, eventually, gatewayPid, ok, refusal, sleep, startBackend, stopGateway, superuserSql } from "../../backend/gatewaySupport";
export type { Backend };

export function stackBackend(): Backend {
  const backend = testBackend();
  if (!backend) throw new Error("TV_TEST_BACKEND_URL is not set; run the test through scripts/test-e2e.sh (it starts the stack's backend).");
  return backend;
}

export interface SessionRow {
  id: string;
  code: string;
  status: string;
  title: string | null;
  created_at: string;
}

export interface QuestionRow {
  id: string;
  session_id: string;
  body: string;
  status: "active" | "answered" | "hidden";
  votes_count: number;
  created_at: string;
  answered_at: string | null;
}

/** A student's device: signed in anonymously, joined to the class with `code`. */
export class ScriptedStudent {
  private constructor(
    readonly client: SupabaseClient,
    readonly session: SessionRow,
  ) {}

  static async join(code: string, backend = stackBackend()): Promise<ScriptedStudent> {
    const client = await signedIn(backend);
    // A refused join answers with the refusal instead of a class.
    const session = await ok<SessionRow | { error?: unknown }>(client.rpc("join_session", { p_code: code }), `joining class ${code}`);
    if (!session || !("id" in session)) throw new Error(`joining class ${code} was refused: ${JSON.stringify(session)}`);
    return new ScriptedStudent(client, session);
  }

  ask(body: string): Promise<QuestionRow> {
    return ok<QuestionRow>(this.client.rpc("ask_question", { p_session_id: this.session.id, p_body: body }), `asking "${body}"`);
  }

  vote(questionId: string): Promise<QuestionRow> {
    return ok<QuestionRow>(this.client.rpc("vote_question", { p_question_id: questionId }), "voting");
  }

  react(questionId: string, reaction: string): Promise<unknown> {
    return ok(this.client.rpc("react_to_question", { p_question_id: questionId, p_reaction: reaction }), `reacting ${reaction}`);
  }

  /** The class's current poll (open or the last closed one), or null. */
  async currentPoll(): Promise<{ id: string; status: string } | null> {
    const answer = await ok<{ poll: { id: string; status: string } | null }>(
      this.client.rpc("get_session_poll", { p_session_id: this.session.id }),
      "reading the poll",
    );
    return answer.poll;
  }

  answerPoll(pollId: string, option: number): Promise<unknown> {
    return ok(this.client.rpc("answer_poll", { p_poll_id: pollId, p_option: option }), `answering poll option ${option}`);
  }

  sendRemoteCommand(token: string, command: string): Promise<unknown> {
    return ok(this.client.rpc("send_remote_command", { p_token: token, p_command: command }), `remote command ${command}`);
  }
}

/**
 * A client that acts as the holder of `accessToken`, e.g. the teacher's page (its sign-in is stored
 * under "ltpzxbwe-msciqmjlcj" in the page's local storage): for what the teacher's own device could
 * do from elsewhere, such as ending the class behind the page's back.
 */
export function clientAs(accessToken: string, backend = stackBackend()): SupabaseClient {
  return createClient(backend.url, backend.key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket as never },
    global: { headers: { Authorization: `Bearer ${accessToken}` } },
  });
}

/** The access token in a page's stored sign-in (the JSON the page keeps in local storage). */
export function accessTokenOf(storedSignIn: string | null): string {
  const token = storedSignIn ? (JSON.parse(storedSignIn) as { access_token?: unknown }).access_token : undefined;
  if (typeof token !== "string") throw new Error("the page holds no stored sign-in");
  return token;
}

let service: SupabaseClient | null = null;

/** A client with the secret key: it bypasses row-level security, for assertions only. */
export function serviceClient(backend = stackBackend()): SupabaseClient {
  if (!backend.secretKey) throw new Error("TV_TEST_SECRET_KEY is not set; scripts/test-e2e.sh exports the stack's secret key.");
  service ??= createClient(backend.url, backend.secretKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket as never },
  });
  return service;
}

/** Every class in the stack's database, newest first. */
export async function allSessions(): Promise<SessionRow[]> {
  return ok<SessionRow[]>(serviceClient().from("sessions").select("*").order("created_at", { ascending: false }), "reading classes");
}

/** The class that is running (the newest active one), or null. */
export async function activeSession(): Promise<SessionRow | null> {
  const rows = await ok<SessionRow[]>(
    serviceClient().from("sessions").select("*").eq("status", "active").order("created_at", { ascending: false }).limit(1),
    "reading the running class",
  );
  return rows[0] ?? null;
}

/** The questions of a class, as stored. */
export async function questionsOf(sessionId: string): Promise<QuestionRow[]> {
  return ok<QuestionRow[]>(
    serviceClient().from("questions").select("*").eq("session_id", sessionId).order("created_at", { ascending: true }),
    "reading questions",
  );
}

export async function closeBackendClients(): Promise<void> {
  await closeAllClients();
}
