// The question list of one running class, kept current from the table and the class's private
// broadcast channel. Reconnecting is the client library's job; the feed reloads on every SUBSCRIBED.

import { useCallback, useEffect, useRef, useState } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { isPlainObject } from "./backendCalls";
import { joinPrivateChannel } from "./privateChannel";
import type { QuestionRow, RealtimeStatus } from "./types";
import { questionColumns, sessionChannelName } from "./vocabulary";

/**
 * Question rows by `id`. A Map rather than a plain object, so that an id such as "__proto__" in a
 * broadcast can never reach an object's prototype.
 */
export type RowMap = ReadonlyMap<string, QuestionRow>;

export const emptyRowMap: RowMap = new Map();

/** How many of the newest questions a load fetches; older ones arrive only through broadcasts. */
export const feedLoadLimit = 500;

type Row = Record<string, unknown>;

/** A map from the list by `id`; of two rows with the same `id` the later one wins. */
export function rowsById(rows: readonly QuestionRow[]): RowMap {
  const map = new Map<string, QuestionRow>();
  for (const row of rows) map.set(row.id, row);
  return map;
}

/** The same map when `id` is not a key, else a copy without it. */
export function removeRow(map: RowMap, id: unknown): RowMap {
  if (typeof id !== "string" || !map.has(id)) return map;
  const copy = new Map(map);
  copy.delete(id);
  return copy;
}

/** The fields a view cannot do without, with the types they must arrive in. */
export function isCompleteRow(row: unknown): row is QuestionRow {
  return (
    isPlainObject(row) &&
    typeof row.id === "string" &&
    typeof row.body === "string" &&
    typeof row.votes_count === "number" &&
    typeof row.created_at === "string"
  );
}

/**
 * Merges a whole or partial row into the map. Fields the incoming row carries (null included)
 * overwrite the stored ones; a merge that leaves the row incomplete drops the incoming row whole.
 */
export function mergeRow(map: RowMap, row: unknown, keepHidden: boolean): RowMap {
  if (!isPlainObject(row)) return map;
  if (row.status === "hidden" && !keepHidden) return removeRow(map, row.id);
  const stored = typeof row.id === "string" ? map.get(row.id) : undefined;
  const merged: Row = { ...stored, ...row };
  if (!isCompleteRow(merged)) return map;
  const copy = new Map(map);
  copy.set(merged.id, merged);
  return copy;
}

export interface LiveQuestionsOptions {
  keepHidden?: boolean;
  onSessionClosed?: () => void;
  onBroadcast?: (event: string, payload: unknown) => void;
  onLive?: () => void;
}

export interface LiveQuestions {
  questions: QuestionRow[];
  status: RealtimeStatus;
  patchLocal: (row: QuestionRow) => void;
}

/** Events of the class channel that the caller handles. */
const forwardedEvents = ["poll_upserted", "question_reactions"] as const;

export function useLiveQuestions(
  client: SupabaseClient,
  sessionId: string | null,
  options: LiveQuestionsOptions = {},
): LiveQuestions {
  const { keepHidden = false, onSessionClosed, onBroadcast, onLive } = options;
  const [rows, setRows] = useState<RowMap>(emptyRowMap);
  const [status, setStatus] = useState<RealtimeStatus>("connecting");

  // The channel's handlers call whatever callbacks the latest render handed in, so a new callback
  // never makes the feed rejoin.
  const onSessionClosedRef = useRef(onSessionClosed);
  const onBroadcastRef = useRef(onBroadcast);
  const onLiveRef = useRef(onLive);
  useEffect(() => {
    onSessionClosedRef.current = onSessionClosed;
    onBroadcastRef.current = onBroadcast;
    onLiveRef.current = onLive;
  }, [onSessionClosed, onBroadcast, onLive]);

  useEffect(() => {
    if (sessionId === null) {
      setRows(emptyRowMap);
      return;
    }
    let cancelled = false;
    setStatus("connecting");

    const load = async () => {
      let answer: { data: unknown; error: unknown };
      try {
        answer = await client
          .from("questions")
          .select(questionColumns)
          .eq("session_id", sessionId)
          .order("created_at", { ascending: false })
          .limit(feedLoadLimit);
      } catch {
        return; // a failed load shows nowhere; the next SUBSCRIBED loads again
      }
      if (cancelled || answer.error) return;
      const loaded = Array.isArray(answer.data) ? (answer.data as QuestionRow[]) : [];
      setRows(rowsById(loaded));
    };

    const onStatus = (state: string) => {
      if (cancelled) return;
      if (state === "SUBSCRIBED") {
        setStatus("live");
        void load();
        onLiveRef.current?.();
      } else if (state === "CHANNEL_ERROR" || state === "TIMED_OUT" || state === "CLOSED") {
        setStatus("offline");
      }
    };

    const leave = joinPrivateChannel(
      client,
      sessionChannelName(sessionId),
      (channel) => {
        channel.on("broadcast", { event: "question_upserted" }, (message) => {
          if (!cancelled) setRows((map) => mergeRow(map, message.payload, keepHidden));
        });
        channel.on("broadcast", { event: "question_deleted" }, (message) => {
          const payload: unknown = message.payload;
          if (!cancelled && isPlainObject(payload)) setRows((map) => removeRow(map, payload.id));
        });
        channel.on("broadcast", { event: "session_closed" }, () => {
          if (!cancelled) onSessionClosedRef.current?.();
        });
        for (const event of forwardedEvents) {
          channel.on("broadcast", { event }, (message) => {
            if (!cancelled) onBroadcastRef.current?.(event, message.payload);
          });
        }
      },
      onStatus,
    );
    void load();

    return () => {
      cancelled = true;
      leave();
    };
  }, [client, sessionId, keepHidden]);

  const patchLocal = useCallback(
    (row: QuestionRow) => setRows((map) => mergeRow(map, row, keepHidden)),
    [keepHidden],
  );

  return { questions: Array.from(rows.values()), status, patchLocal };
}
