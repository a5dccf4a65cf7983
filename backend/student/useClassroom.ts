// One joined class as a student sees it: the live questions (never the hidden ones), their
// reactions, the current poll, the end of the class, and the student's own actions.
import { useCallback, useEffect, useRef, useState } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { callRpc, isPlainObject } from "../../web/lib/backendCalls";
import { errorCodeOf, errorMessage } from "../../web/lib/errors";
import type { PollRow, QuestionRow, ReactionCounts, ReactionKey, RealtimeStatus, SessionRow } from "../../web/lib/types";
import { useLiveQuestions } from "../../web/lib/useLiveQuestions";
import { hasClassEnded } from "./classState";
import { readMarks, writeMarks, type Marks } from "./marks";

export type ReactionMap = ReadonlyMap<string, ReactionCounts>;

export interface Classroom {
  questions: QuestionRow[];
  status: RealtimeStatus;
  reactions: ReactionMap;
  poll: PollRow | null;
  ended: boolean;
  marks: Marks;
  /** Answers null when the question was taken, else the text to show. */
  ask: (body: string) => Promise<string | null>;
  vote: (questionId: string) => Promise<string | null>;
  react: (questionId: string, reaction: ReactionKey) => Promise<string | null>;
  answerPoll: (pollId: string, option: number) => Promise<string | null>;
}

export function isPollRow(value: unknown): value is PollRow {
  return (
    isPlainObject(value) &&
    typeof value.id === "string" &&
    (value.status === "open" || value.status === "closed") &&
    typeof value.question === "string" &&
    Array.isArray(value.options) &&
    Array.isArray(value.counts)
  );
}

/** The poll to keep: a late "open" of a poll already seen closed never revives it. */
export function nextPoll(current: PollRow | null, incoming: PollRow): PollRow {
  if (current && current.id === incoming.id && current.status === "closed" && incoming.status === "open") return current;
  return incoming;
}

function reactionMapOf(value: unknown): Map<string, ReactionCounts> {
  const map = new Map<string, ReactionCounts>();
  if (isPlainObject(value)) for (const [id, counts] of Object.entries(value)) if (isPlainObject(counts)) map.set(id, counts as ReactionCounts);
  return map;
}

export function useClassroom(client: SupabaseClient, session: SessionRow): Classroom {
  const sessionId = session.id;
  const [ended, setEnded] = useState(session.status === "closed");
  const [poll, setPoll] = useState<PollRow | null>(null);
  const [reactions, setReactions] = useState<ReactionMap>(() => new Map());
  const [marks, setMarks] = useState<Marks>(() => readMarks(sessionId));
  const pollRef = useRef<PollRow | null>(null);

  const applyPoll = useCallback((incoming: unknown) => {
    if (!isPollRow(incoming)) return;
    pollRef.current = nextPoll(pollRef.current, incoming);
    setPoll(pollRef.current);
  }, []);

  const updateMarks = useCallback(
    (change: (marks: Marks) => Marks) => {
      setMarks((old) => {
        const next = change(old);
        writeMarks(sessionId, next);
        return next;
      });
    },
    [sessionId],
  );

  // A phone that slept or lost its connection through the end of class missed the end's broadcast,
  // and the channel still lets a joined student in afterwards: the class's row tells.
  const checkEnded = useCallback(() => {
    void hasClassEnded(client, sessionId).then((closed) => {
      if (closed) setEnded(true);
    });
  }, [client, sessionId]);

  useEffect(() => {
    if (ended) return;
    const onVisibility = () => {
      if (document.visibilityState === "visible") checkEnded();
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, [ended, checkEnded]);

  // After every (re)join of the channel: what may have changed while the phone was away.
  const reloadExtras = useCallback(() => {
    void callRpc(client, "get_session_poll", { p_session_id: sessionId }).then(({ data }) => {
      if (isPlainObject(data) && data.poll !== null) applyPoll(data.poll);
    });
    void callRpc(client, "get_question_reactions", { p_session_id: sessionId }).then(({ data }) => {
      if (isPlainObject(data)) setReactions(reactionMapOf(data.reactions));
    });
  }, [client, sessionId, applyPoll]);

  const onBroadcast = useCallback(
    (event: string, payload: unknown) => {
      if (event === "poll_upserted") applyPoll(payload);
      else if (event === "question_reactions" && isPlainObject(payload) && typeof payload.question_id === "string" && isPlainObject(payload.reactions)) {
        const { question_id: id, reactions: counts } = payload;
        setReactions((map) => new Map(map).set(id, counts as ReactionCounts));
      }
    },
    [applyPoll],
  );

  const onSessionClosed = useCallback(() => setEnded(true), []);
  const onLive = useCallback(() => {
    checkEnded();
    reloadExtras();
  }, [checkEnded, reloadExtras]);
  const live = useLiveQuestions(client, ended ? null : sessionId, { onSessionClosed, onBroadcast, onLive });

  // The list stays on screen after the end, as it was.
  const lastQuestions = useRef<QuestionRow[]>([]);
  if (!ended) lastQuestions.current = live.questions;
  const { patchLocal } = live;

  // Every refusal becomes the catalogue's text; a class that has ended shows as ended.
  const refused = useCallback((error: unknown): string => {
    if (errorCodeOf(error) === "SESSION_CLOSED") setEnded(true);
    return errorMessage(error);
  }, []);

  const ask = useCallback(
    async (body: string) => {
      const { data, error } = await callRpc(client, "ask_question", { p_session_id: sessionId, p_body: body });
      if (error) return refused(error);
      if (isPlainObject(data)) patchLocal(data as unknown as QuestionRow);
      return null;
    },
    [client, sessionId, patchLocal, refused],
  );

  const vote = useCallback(
    async (questionId: string) => {
      const { data, error } = await callRpc(client, "vote_question", { p_question_id: questionId });
      const code = errorCodeOf(error);
      if (!error || code === "ALREADY_VOTED") updateMarks((m) => (m.votes.includes(questionId) ? m : { ...m, votes: [...m.votes, questionId] }));
      if (!error) {
        if (isPlainObject(data)) patchLocal(data as unknown as QuestionRow);
        return null;
      }
      return code === "ALREADY_VOTED" ? null : refused(error);
    },
    [client, patchLocal, refused, updateMarks],
  );

  const react = useCallback(
    async (questionId: string, reaction: ReactionKey) => {
      const { data, error } = await callRpc(client, "react_to_question", { p_question_id: questionId, p_reaction: reaction });
      if (error) return refused(error);
      if (isPlainObject(data)) {
        if (isPlainObject(data.reactions)) {
          const counts = data.reactions as ReactionCounts;
          setReactions((map) => new Map(map).set(questionId, counts));
        }
        const reacted = data.reacted === true;
        updateMarks((m) => {
          const mine = (m.reactions[questionId] ?? []).filter((key) => key !== reaction);
          return { ...m, reactions: { ...m.reactions, [questionId]: reacted ? [...mine, reaction] : mine } };
        });
      }
      return null;
    },
    [client, refused, updateMarks],
  );

  const answerPoll = useCallback(
    async (pollId: string, option: number) => {
      const { data, error } = await callRpc(client, "answer_poll", { p_poll_id: pollId, p_option: option });
      const code = errorCodeOf(error);
      if (!error || code === "ALREADY_VOTED") updateMarks((m) => ({ ...m, polls: { ...m.polls, [pollId]: m.polls[pollId] ?? option } }));
      if (!error) {
        applyPoll(data);
        return null;
      }
      if (code === "ALREADY_VOTED") return null;
      if (code === "POLL_CLOSED") reloadExtras();
      return refused(error);
    },
    [client, applyPoll, refused, reloadExtras, updateMarks],
  );

  return {
    questions: ended ? lastQuestions.current : live.questions,
    status: live.status,
    reactions,
    poll,
    ended,
    marks,
    ask,
    vote,
    react,
    answerPoll,
  };
}
