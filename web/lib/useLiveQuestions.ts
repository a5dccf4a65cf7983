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
 * each load keeps the changes that arrive after it was sent, and its answer becomes the loaded rows
 * with those changes played again on top.
 *
 * Of two good answers the newer load's wins: once it has applied, an older load's answer is dropped,
 * since broadcasts lost while the channel was down leave no trace to tell which of the two read the
 * table later. A good answer is never held back for a newer load that may still fail, and a failed
 * load applies nothing, so the rows always come from the newest good answer that has arrived.
 */
class LoadJournal {
  private sent = 0;
  /** The newest load whose answer has applied. */
  private applied = 0;
  /** Per load still travelling, the changes that arrived since it was sent. */
  private readonly travelling = new Map<number, RowChange[]>();

  /** Starts a load; the number names it to `settle`. */
  begin(): number {
    this.sent += 1;
    this.travelling.set(this.sent, []);
    return this.sent;
  }

  record(change: RowChange): void {
    for (const changes of this.travelling.values()) changes.push(change);
  }

  /**
   * Ends load `load`: the map its rows make with the later changes played again, or null when the
   * answer must not apply (it failed, or a newer load's answer has applied meanwhile).
   */
  settle(load: number, rows: readonly QuestionRow[] | null): RowChange | null {
    const changes = this.travelling.get(load);
    this.travelling.delete(load);
    if (changes === undefined || rows === null || load < this.applied) return null;
    this.applied = load;
    // Older loads still travelling can no longer apply: stop keeping their changes.
    for (const older of this.travelling.keys()) if (older < load) this.travelling.delete(older);
    return () => changes.reduce((map, change) => change(map), rowsById(rows));
  }
}

interface JoinState {
  journal: LoadJournal;
  /** Ids the channel said left this list (deleted, or hidden where hidden rows are not kept). */
  departed: Set<string>;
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
  // The current join's journal and departures, for local patches made outside the join.
  const joinRef = useRef<JoinState | null>(null);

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
    const join: JoinState = { journal: new LoadJournal(), departed: new Set() };
    const { journal, departed } = join;
    joinRef.current = join;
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
          const payload: unknown = message.payload;
          if (isPlainObject(payload) && typeof payload.id === "string" && typeof payload.status === "string") {
            if (payload.status === "hidden" && !keepHidden) departed.add(payload.id);
            else departed.delete(payload.id);
          }
          change((map) => mergeRow(map, payload, keepHidden));
        });
        channel.on("broadcast", { event: "question_deleted" }, (message) => {
          const payload: unknown = message.payload;
          if (!isPlainObject(payload)) return;
          if (typeof payload.id === "string") departed.add(payload.id);
          change((map) => removeRow(map, payload.id));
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
      if (joinRef.current === join) joinRef.current = null;
      leave();
    };
  }, [client, sessionId, keepHidden]);

  const patchLocal = useCallback(
    (row: QuestionRow) => {
      // A patch is built from what the page knew before: it never brings back a question the channel
      // has since said is deleted or hidden from this list, even one whose row never arrived here.
      if (joinRef.current?.departed.has(row.id)) return;
      const apply: RowChange = (map) => mergeRow(map, row, keepHidden);
      joinRef.current?.journal.record(apply);
      setRows(apply);
    },
    [keepHidden],
  );

  return { questions: Array.from(rows.values()), status, patchLocal };
}
