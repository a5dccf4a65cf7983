// Reads of classes and their questions that change no state of the model.

import type { SupabaseClient } from "@supabase/supabase-js";
import { errorMessage } from "../lib/errors";
import type { QuestionRow, SessionRow } from "../lib/types";
import { questionColumns } from "../lib/vocabulary";
import { isPlainObject, settled } from "../lib/backendCalls";
import type { PastClassEntry } from "./labTypes";

const pastClassLimit = 100;

/** The newest active class that has not expired yet, or null. */
export async function findActiveSession(client: SupabaseClient, now: Date): Promise<{ session: SessionRow | null; error: unknown }> {
  const { data, error } = await settled<SessionRow>(
    client
      .from("sessions")
      .select("*")
      .eq("status", "active")
      .gt("expires_at", now.toISOString())
      .order("created_at", { ascending: false })
      .limit(1)
      .maybeSingle(),
  );
  if (error) return { session: null, error };
  return { session: isPlainObject(data) ? data : null, error: null };
}

function rejectWith(error: unknown): never {
  throw new Error(errorMessage(error));
}

export async function loadPastClasses(client: SupabaseClient): Promise<PastClassEntry[]> {
  const sessions = await settled<SessionRow[]>(
    client.from("sessions").select("*").eq("status", "closed").order("created_at", { ascending: false }).limit(pastClassLimit),
  );
  if (sessions.error) rejectWith(sessions.error);
  const rows = Array.isArray(sessions.data) ? sessions.data : [];
  if (rows.length === 0) return [];

  const questions = await settled<Array<Pick<QuestionRow, "session_id" | "status" | "votes_count">>>(
    client
      .from("questions")
      .select("session_id, status, votes_count")
      .in(
        "session_id",
        rows.map((row) => row.id),
      ),
  );
  if (questions.error) rejectWith(questions.error);

  const entries = new Map<string, PastClassEntry>();
  for (const session of rows) entries.set(session.id, { session, questions: 0, answered: 0, votes: 0 });
  for (const question of Array.isArray(questions.data) ? questions.data : []) {
    const entry = entries.get(question.session_id);
    if (!entry || question.status === "hidden") continue;
    entry.questions += 1;
    if (question.status === "answered") entry.answered += 1;
    if (typeof question.votes_count === "number") entry.votes += question.votes_count;
  }
  return rows.map((session) => entries.get(session.id) ?? { session, questions: 0, answered: 0, votes: 0 });
}

/** Every question of one class, hidden ones included, in no particular order. */
export async function loadQuestions(client: SupabaseClient, sessionId: string): Promise<QuestionRow[]> {
  const { data, error } = await settled<QuestionRow[]>(client.from("questions").select(questionColumns).eq("session_id", sessionId));
  if (error) rejectWith(error);
  return Array.isArray(data) ? data : [];
}
