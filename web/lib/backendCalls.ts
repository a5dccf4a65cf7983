// Backend calls that always answer { data, error }: the client library already turns server and
// network failures into error answers, and a throw from anywhere else is treated the same way, so
// no caller can end in an unhandled rejection. Every call also ends within a bound: a backend that
// accepts the connection and never answers must not leave a teacher's button waiting forever.

import type { SupabaseClient } from "@supabase/supabase-js";

export interface CallAnswer<T = unknown> {
  data: T | null;
  error: unknown;
}

/** The longest the page waits for any one answer of the backend. */
export const answerBoundMs = 15_000;

/**
 * The failure of a call the backend did not answer in time. Its message names a failed fetch, so
 * the error catalogue shows the no-connection text, as it does for a backend that cannot be reached.
 */
export function noAnswerError(boundMs: number): Error {
  const error = new Error(`Failed to fetch: the backend did not answer within ${Math.round(boundMs / 1000)} s`);
  error.name = "NoAnswerError";
  return error;
}

/** `work`'s outcome, or a rejection with `noAnswerError` once `boundMs` has passed without one. */
export function withinBound<T>(work: PromiseLike<T>, boundMs = answerBoundMs): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(noAnswerError(boundMs)), boundMs);
    Promise.resolve(work).then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (reason: unknown) => {
        clearTimeout(timer);
        reject(reason);
      },
    );
  });
}

export async function settled<T = unknown>(request: PromiseLike<{ data: unknown; error: unknown }>): Promise<CallAnswer<T>> {
  try {
    const { data, error } = await withinBound(request);
    return { data: (data ?? null) as T | null, error: error ?? null };
  } catch (error) {
    return { data: null, error };
  }
}

export function callRpc<T = unknown>(client: SupabaseClient, name: string, args: Record<string, unknown>): Promise<CallAnswer<T>> {
  try {
    return settled<T>(client.rpc(name, args));
  } catch (error) {
    return Promise.resolve({ data: null, error });
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
