// One joined class as a student sees it: the live questions (never the hidden ones), their
// reactions, the current poll, the end of the class, and the student's own actions.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { callRpc, isPlainObject } from "../../web/lib/backendCalls";
import { errorCodeOf, errorMessage } from "../../web/lib/errors";
import type { PollRow, QuestionRow, ReactionCounts, ReactionKey, RealtimeStatus, SessionRow } from "../../web/lib/types";
import { useLiveQuestions } from "../../web/lib/useLiveQuestions";
import { ChangeStamps } from "./changeStamps";
import { hasClassEnded } from "../../web/lib/classState";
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

/**
 * The reactions after a full re-read: the read's counts, except for the questions whose counts
 * changed after the read was sent, which keep what they show.
 */
export function mergeReadReactions(current: ReactionMap, read: ReactionMap, changedSince: (id: string) => boolean): Map<string, ReactionCounts> {
  const next = new Map<string, ReactionCounts>();
  for (const [id, counts] of read) if (!changedSince(id)) next.set(id, counts);
  for (const [id, counts] of current) if (changedSince(id)) next.set(id, counts);
  return next;
}

/**
 * The questions with each one's count raised to the highest its own votes' answers reported. A
 * vote is never taken back, so a higher count is always the newer one.
 */
export function withVoteFloors(questions: QuestionRow[], floors: ReadonlyMap<string, number>): QuestionRow[] {
  if (floors.size === 0) return questions;
  return questions.map((question) => {
    const floor = floors.get(question.id);
    return floor !== undefined && floor > question.votes_count ? { ...question, votes_count: floor } : question;
  });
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
  const [voteFloors, setVoteFloors] = useState<ReadonlyMap<string, number>>(() => new Map());
  const pollRef = useRef<PollRow | null>(null);
  // Answers apply only to the state they were asked about: see ChangeStamps.
  const [pollChanges] = useState(() => new ChangeStamps());
  const [reactionChanges] = useState(() => new ChangeStamps());

  const applyPoll = useCallback(
    (incoming: unknown) => {
      if (!isPollRow(incoming)) return;
      const next = nextPoll(pollRef.current, incoming);
      if (next === pollRef.current) return;
      pollRef.current = next;
      pollChanges.changed("poll");
      setPoll(next);
    },
    [pollChanges],
  );

  /** An answer about the poll, applied only when no newer news of the poll came after it was asked. */
  const applyPollAnswer = useCallback(
    (incoming: unknown, askedAt: number) => {
      if (!pollChanges.changedSince("poll", askedAt)) applyPoll(incoming);
    },
    [pollChanges, applyPoll],
  );

  const applyReactions = useCallback(
    (questionId: string, counts: ReactionCounts) => {
      reactionChanges.changed(questionId);
      setReactions((map) => new Map(map).set(questionId, counts));
    },
    [reactionChanges],
  );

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
  // The channel is joined by then, so whatever changes after a read is sent also arrives as a
  // broadcast: a read's answer gives way to any news that came after it was sent.
  const reloadExtras = useCallback(() => {
    const pollAskedAt = pollChanges.now();
    void callRpc(client, "get_session_poll", { p_session_id: sessionId }).then(({ data }) => {
      if (isPlainObject(data) && data.poll !== null) applyPollAnswer(data.poll, pollAskedAt);
    });
    const reactionsAskedAt = reactionChanges.now();
    void callRpc(client, "get_question_reactions", { p_session_id: sessionId }).then(({ data }) => {
      if (!isPlainObject(data)) return;
      const read = reactionMapOf(data.reactions);
      const newer = reactionChanges.keysChangedSince(reactionsAskedAt);
      for (const id of read.keys()) if (!newer.has(id)) reactionChanges.changed(id);
      setReactions((current) => mergeReadReactions(current, read, (id) => newer.has(id)));
    });
  }, [client, sessionId, pollChanges, reactionChanges, applyPollAnswer]);

  const onBroadcast = useCallback(
    (event: string, payload: unknown) => {
      if (event === "poll_upserted") applyPoll(payload);
      else if (event === "question_reactions" && isPlainObject(payload) && typeof payload.question_id === "string" && isPlainObject(payload.reactions)) {
        applyReactions(payload.question_id, payload.reactions as ReactionCounts);
      }
    },
    [applyPoll, applyReactions],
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
  // Every question the list has held: its broadcasts are newer than the answer to asking it.
  const seenQuestions = useRef(new Set<string>());
  for (const question of live.questions) seenQuestions.current.add(question.id);

  // Every refusal becomes the catalogue's text; a class that has ended shows as ended.
  const refused = useCallback((error: unknown): string => {
    if (errorCodeOf(error) === "SESSION_CLOSED") setEnded(true);
    return errorMessage(error);
  }, []);

  const ask = useCallback(
    async (body: string) => {
      const { data, error } = await callRpc(client, "ask_question", { p_session_id: sessionId, p_body: body });
      if (error) return refused(error);
      // The answer is the question as it was made. Once the list has the question (it may have
      // votes, an answer or a hiding by now), the answer has nothing newer to add.
      if (isPlainObject(data) && typeof data.id === "string" && !seenQuestions.current.has(data.id)) patchLocal(data as unknown as QuestionRow);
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
        // Only the count is news, and only when it is higher than what the list shows: the row as
        // it stood then must not take back votes, an answer or a hiding that arrived meanwhile.
        if (isPlainObject(data) && typeof data.votes_count === "number") {
          const count = data.votes_count;
          setVoteFloors((floors) => ((floors.get(questionId) ?? -1) >= count ? floors : new Map(floors).set(questionId, count)));
        }
        return null;
      }
      return code === "ALREADY_VOTED" ? null : refused(error);
    },
    [client, refused, updateMarks],
  );

  const react = useCallback(
    async (questionId: string, reaction: ReactionKey) => {
      const askedAt = reactionChanges.now();
      const { data, error } = await callRpc(client, "react_to_question", { p_question_id: questionId, p_reaction: reaction });
      if (error) return refused(error);
      if (isPlainObject(data)) {
        // Counts that changed after the tap was sent (its own broadcast among them) are newer.
        if (isPlainObject(data.reactions) && !reactionChanges.changedSince(questionId, askedAt)) applyReactions(questionId, data.reactions as ReactionCounts);
        const reacted = data.reacted === true;
        updateMarks((m) => {
          const mine = (m.reactions[questionId] ?? []).filter((key) => key !== reaction);
          return { ...m, reactions: { ...m.reactions, [questionId]: reacted ? [...mine, reaction] : mine } };
        });
      }
      return null;
    },
    [client, refused, updateMarks, reactionChanges, applyReactions],
  );

  const answerPoll = useCallback(
    async (pollId: string, option: number) => {
      const askedAt = pollChanges.now();
      const { data, error } = await callRpc(client, "answer_poll", { p_poll_id: pollId, p_option: option });
      const code = errorCodeOf(error);
      if (!error || code === "ALREADY_VOTED") updateMarks((m) => ({ ...m, polls: { ...m.polls, [pollId]: m.polls[pollId] ?? option } }));
      if (!error) {
        // The tap may have been on a poll already replaced (a newer one not yet drawn).
        if (isPollRow(data) && data.id === pollId && pollRef.current?.id === pollId) applyPollAnswer(data, askedAt);
        return null;
      }
      if (code === "ALREADY_VOTED") return null;
      if (code === "POLL_CLOSED") reloadExtras();
      return refused(error);
    },
    [client, pollChanges, applyPollAnswer, refused, reloadExtras, updateMarks],
  );

  const shown = ended ? lastQuestions.current : live.questions;
  const questions = useMemo(() => withVoteFloors(shown, voteFloors), [shown, voteFloors]);

  return {
    questions,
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
