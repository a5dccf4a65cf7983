// Backend calls that always answer { data, error }: the client library already turns server and
// network failures into error answers, and a throw from anywhere else is treated the same way, so
// no caller can end in an unhandled rejection.

import type { SupabaseClient } from "@supabase/supabase-js";

export interface CallAnswer<T = unknown> {
  data: T | null;
  error: unknown;
}

export async function settled<T = unknown>(request: PromiseLike<{ data: unknown; error: unknown }>): Promise<CallAnswer<T>> {
  try {
    const { data, error } = await request;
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
