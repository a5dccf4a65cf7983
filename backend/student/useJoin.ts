// Signing in anonymously (once per phone) and joining the class of a code.
import { useEffect, useState } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { callRpc, isPlainObject } from "../../web/lib/backendCalls";
import { errorCodeOf, errorMessage, errorMessages } from "../../web/lib/errors";
import type { SessionRow } from "../../web/lib/types";
import { hasClassEnded } from "../../web/lib/classState";
import { isIssuableCode, isWellFormedCode } from "./routes";

export type JoinState =
  | { phase: "joining" }
  | { phase: "joined"; session: SessionRow }
  | { phase: "ended" }
  | { phase: "failed"; message: string };

export const badCodeMessage = "Class codes have 6 letters and digits. Check the code and try again.";

/**
 * Why a code is refused without asking the backend, or null when only the backend can tell. A code
 * with a look-alike (a typed O for a 0, say) belongs to no class, and asking would use up one of the
 * student's few failed joins.
 */
export function codeRefusal(code: string): string | null {
  if (!isWellFormedCode(code)) return badCodeMessage;
  if (!isIssuableCode(code)) return errorMessages.SESSION_NOT_FOUND;
  return null;
}

async function ensureSignedIn(client: SupabaseClient): Promise<unknown> {
  const { data } = await client.auth.getSession();
  if (data.session) return null;
  const { error } = await client.auth.signInAnonymously();
  return error ?? null;
}

function isSessionRow(value: unknown): value is SessionRow {
  return isPlainObject(value) && typeof value.id === "string" && typeof value.code === "string";
}

const joinedKey = (code: string) => `tv-student.joined.${code}`;

function rememberJoined(code: string, sessionId: string): void {
  try {
    window.localStorage.setItem(joinedKey(code), sessionId);
  } catch {
    // Without storage a reload after the end says "Class not found." instead of "ended".
  }
}

function joinedBefore(code: string): string | null {
  try {
    return window.localStorage.getItem(joinedKey(code));
  } catch {
    return null;
  }
}

// A code joins only a running class. A student who reloads after the end should still read that
// the class has ended, so the class this phone joined under that code is looked up.
async function endedSinceJoining(client: SupabaseClient, code: string): Promise<boolean> {
  const id = joinedBefore(code);
  return id ? hasClassEnded(client, id) : false;
}

export async function joinClass(client: SupabaseClient, code: string): Promise<JoinState> {
  const mistyped = codeRefusal(code);
  if (mistyped !== null) return { phase: "failed", message: mistyped };
  for (let attempt = 0; ; attempt++) {
    let signInError: unknown;
    try {
      signInError = await ensureSignedIn(client);
    } catch (error) {
      signInError = error;
    }
    if (signInError) return { phase: "failed", message: errorMessage(signInError) };
    const answer = await callRpc(client, "join_session", { p_code: code });
    const { data } = answer;
    // A refusal arrives as an error object; a server that does not pass the procedure's status on
    // hands the same object over as the answer's data.
    const error = answer.error ?? (isPlainObject(data) && !isSessionRow(data) ? data : null);
    if (!error && isSessionRow(data)) {
      rememberJoined(code, data.id);
      return data.status === "closed" ? { phase: "ended" } : { phase: "joined", session: data };
    }
    const refusal = errorCodeOf(error);
    // A sign-in that the backend no longer knows (its data was reset) is dropped and made again once.
    if (refusal === "NOT_AUTHENTICATED" && attempt === 0) {
      await client.auth.signOut({ scope: "local" }).catch(() => undefined);
      continue;
    }
    if (refusal === "SESSION_CLOSED") return { phase: "ended" };
    if (refusal === "SESSION_NOT_FOUND" && (await endedSinceJoining(client, code))) return { phase: "ended" };
    return { phase: "failed", message: errorMessage(error) };
  }
}

export function useJoin(client: SupabaseClient, code: string): JoinState {
  const [state, setState] = useState<JoinState>({ phase: "joining" });
  useEffect(() => {
    let current = true;
    setState({ phase: "joining" });
    void joinClass(client, code).then((next) => {
      if (current) setState(next);
    });
    return () => {
      current = false;
    };
  }, [client, code]);
  return state;
}
