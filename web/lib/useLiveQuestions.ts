// The question list of one running class, kept current from the table and the class's private
// broadcast channel. Reconnecting is the client library's job; the feed reloads on every SUBSCRIBED.

import { useCallback, useEffect, useRef, useState } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { isPlainObject, settled, type CallAnswer } from "./backendCalls";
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

/**
 * The newest `feedLoadLimit` questions of a class, newest first. Ends within the page's answer
 * bound whatever the backend does, and never rejects.
 */
export async function loadNewestQuestions(client: SupabaseClient, sessionId: string): Promise<CallAnswer<QuestionRow[]>> {
  try {
    return await settled<QuestionRow[]>(
      client
        .from("questions")
        .select(questionColumns)
        .eq("session_id", sessionId)
        .order("created_at", { ascending: false })
        .limit(feedLoadLimit),
    );
  } catch (error) {
    return { data: null, error }; // building the request threw; `settled` covers everything after
  }
}

/** A change to the row map that arrived by broadcast or local patch. */
type RowChange = (map: RowMap) => RowMap;

/**
 * What a load's answer may do to the map. The answer shows the table as it stood when the backend
 * read it, but broadcasts and local patches kept arriving while it travelled: laying it over the map
 * as it is would bring back a deleted question, drop one just asked, or undo a status just set. So
 * the changes that arrive after a load was sent are kept, and its answer becomes the loaded rows with
 * those changes played again on top. Only the newest load's answer applies: an older one may have
 * been read after it or before it, and broadcasts lost while the channel was down leave no trace
 * to tell which.
 */
class LoadJournal {
  private newest = 0;
  /** The changes since the newest load was sent, while it has not answered. */
  private changes: RowChange[] | null = null;

  /** Starts a load; the number names it to `settle`. */
  begin(): number {
    this.newest += 1;
    this.changes = [];
    return this.newest;
  }

  record(change: RowChange): void {
    this.changes?.push(change);
  }

  /**
   * Ends load `load`: the map its rows make with the later changes played again, or null when the
   * answer must not apply (it failed, or a newer load was sent meanwhile).
   */
  settle(load: number, rows: readonly QuestionRow[] | null): RowChange | null {
    if (load !== this.newest || this.changes === null) return null;
    const changes = this.changes;
    this.changes = null;
    if (rows === null) return null;
    return () => changes.reduce((map, change) => change(map), rowsById(rows));
  }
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
  // The current join's journal, so that local patches are played again over a later load's answer.
  const journalRef = useRef<LoadJournal | null>(null);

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
    const journal = new LoadJournal();
    journalRef.current = journal;
    setStatus("connecting");

    const change = (apply: RowChange) => {
      if (cancelled) return;
      journal.record(apply);
      setRows(apply);
    };

    const load = async () => {
      const sent = journal.begin();
      const { data, error } = await loadNewestQuestions(client, sessionId);
      // A failed load shows nowhere and leaves the rows; the next SUBSCRIBED loads again.
      const loaded = error ? null : Array.isArray(data) ? data : [];
      const replace = journal.settle(sent, loaded);
      if (!cancelled && replace) setRows(replace);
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
          change((map) => mergeRow(map, message.payload, keepHidden));
        });
        channel.on("broadcast", { event: "question_deleted" }, (message) => {
          const payload: unknown = message.payload;
          if (isPlainObject(payload)) change((map) => removeRow(map, payload.id));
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
      if (journalRef.current === journal) journalRef.current = null;
      leave();
    };
  }, [client, sessionId, keepHidden]);

  const patchLocal = useCallback(
    (row: QuestionRow) => {
      const apply: RowChange = (map) => mergeRow(map, row, keepHidden);
      journalRef.current?.record(apply);
      setRows(apply);
    },
    [keepHidden],
  );

  return { questions: Array.from(rows.values()), status, patchLocal };
}
