// The running class's quick poll and the reaction counts of its questions: read from the backend
// at each class change and each (re)join of the class channel, then kept current by broadcasts.

import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { errorMessage } from "../lib/errors";
import type { PollRow, SessionRow } from "../lib/types";
import { callRpc, isPlainObject } from "../lib/backendCalls";
import type { PollState, ReactionMap } from "./labTypes";

export interface ClassPoll {
  poll: PollState;
  reactions: ReactionMap;
  refreshPollAndReactions: () => Promise<void>;
  onSessionBroadcast: (event: string, payload: unknown) => void;
  createPoll: (question: string, options: string[]) => Promise<boolean>;
  closePoll: () => Promise<void>;
}

const noReactions: ReactionMap = {};

function reactionMapOf(value: unknown): ReactionMap {
  return isPlainObject(value) ? (value as ReactionMap) : {};
}

export function useClassPoll(client: SupabaseClient, sessionRef: MutableRefObject<SessionRow | null>, sessionId: string | null): ClassPoll {
  const [poll, setPoll] = useState<PollRow | null>(null);
  const [pollBusy, setPollBusy] = useState(false);
  const [pollError, setPollError] = useState<string | null>(null);
  const [reactions, setReactions] = useState<ReactionMap>(noReactions);

  // Set at once by broadcasts and by our own calls, so the next comparison sees the newest poll
  // even before React has rendered it.
  const pollRef = useRef<PollRow | null>(poll);
  pollRef.current = poll;
  // Counts every poll shown. A read or a launch notes it when sent and shows its poll only if
  // nothing newer was shown meanwhile: a late answer never brings back a poll just closed nor
  // hides one just launched.
  const pollChanges = useRef(0);
  const showPoll = useCallback((next: PollRow | null) => {
    pollChanges.current += 1;
    pollRef.current = next;
    setPoll(next);
  }, []);

  const refreshPollAndReactions = useCallback(async () => {
    const sessionIdNow = sessionRef.current?.id;
    if (!sessionIdNow) return;
    const args = { p_session_id: sessionIdNow };
    const asked = pollChanges.current;
    const [pollAnswer, reactionsAnswer] = await Promise.all([
      callRpc(client, "get_session_poll", args),
      callRpc(client, "get_question_reactions", args),
    ]);
    if (sessionRef.current?.id !== sessionIdNow) return;
    if (!pollAnswer.error && isPlainObject(pollAnswer.data) && pollChanges.current === asked) {
      const next = pollAnswer.data.poll;
      showPoll(isPlainObject(next) ? (next as unknown as PollRow) : null);
    }
    if (!reactionsAnswer.error && isPlainObject(reactionsAnswer.data)) {
      setReactions(reactionMapOf(reactionsAnswer.data.reactions));
    }
  }, [client, sessionRef, showPoll]);

  useEffect(() => {
    showPoll(null);
    setPollError(null);
    setReactions(noReactions);
    if (sessionId !== null) void refreshPollAndReactions();
  }, [sessionId, refreshPollAndReactions, showPoll]);

  const onSessionBroadcast = useCallback((event: string, payload: unknown) => {
    if (event === "poll_upserted") {
      if (!isPlainObject(payload) || payload.id === undefined || payload.id === null || payload.id === "") return;
      const current = pollRef.current;
      // Broadcasts can overtake each other: a late "open" never revives a poll already closed.
      if (current && current.id === payload.id && current.status === "closed" && payload.status === "open") return;
      showPoll(payload as unknown as PollRow);
    } else if (event === "question_reactions") {
      if (!isPlainObject(payload) || typeof payload.question_id !== "string") return;
      const questionId = payload.question_id;
      const counts = reactionMapOf(payload.reactions);
      setReactions((previous) => ({ ...previous, [questionId]: counts }));
    }
  }, [showPoll]);

  const createPoll = useCallback(
    async (question: string, options: string[]) => {
      const session = sessionRef.current;
      if (!session) return false;
      setPollBusy(true);
      setPollError(null);
      const asked = pollChanges.current;
      const { data, error } = await callRpc<PollRow>(client, "create_poll", {
        p_session_id: session.id,
        p_question: question,
        p_options: options,
      });
      setPollBusy(false);
      const sameClass = sessionRef.current?.id === session.id;
      if (error || !isPlainObject(data)) {
        if (sameClass) setPollError(errorMessage(error));
        return false;
      }
      // A broadcast shown meanwhile (usually this very poll, perhaps with votes already) is newer.
      if (sameClass && pollChanges.current === asked) showPoll(data);
      return true;
    },
    [client, sessionRef, showPoll],
  );

  const closePoll = useCallback(async () => {
    const current = pollRef.current;
    if (!current || current.status !== "open") return;
    const session = sessionRef.current;
    setPollBusy(true);
    setPollError(null);
    const { data, error } = await callRpc<PollRow>(client, "close_poll", { p_poll_id: current.id });
    setPollBusy(false);
    if (sessionRef.current?.id !== session?.id) return;
    if (error) {
      setPollError(errorMessage(error));
      return;
    }
    // A closed poll never opens again, so its closed row is final as long as that poll is still
    // the one shown; a poll launched meanwhile stays.
    if (isPlainObject(data) && pollRef.current?.id === current.id) showPoll(data);
  }, [client, sessionRef, showPoll]);

  const pollState = useMemo<PollState>(() => ({ poll, busy: pollBusy, error: pollError }), [poll, pollBusy, pollError]);

  return { poll: pollState, reactions, refreshPollAndReactions, onSessionBroadcast, createPoll, closePoll };
}
