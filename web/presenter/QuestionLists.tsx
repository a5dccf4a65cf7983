// The panel's two lists: open questions as a chat, oldest first, and the answered ones.

import { memo, useLayoutEffect, useRef, useState } from "react";
import type { ReactionCounts } from "../lib/types";
import type { ReactionMap } from "../lab/labTypes";
import { CheckIcon, DoubleCheckIcon, UndoIcon, VoteIcon } from "../ui/icons";
import { ReactionsBadge } from "./ReactionsBadge";
import { useLeaveAnimation } from "./useLeaveAnimation";
import { hasReactions, sameCounts, type ViewQuestion } from "./viewQuestions";

/** Local time of day, 24-hour, as HH:MM. */
export function formatClock(ms: number): string {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return "--:--";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** A new question in view only follows along when the teacher is this close to the end. */
const followDistance = 200;

function classes(...names: Array<string | false>): string {
  return names.filter(Boolean).join(" ");
}

interface LiveItemProps {
  q: ViewQuestion;
  fresh: boolean;
  onAnswer: (id: string) => void;
  rx?: ReactionCounts;
}

function LiveItem({ q, fresh, onAnswer, rx }: LiveItemProps) {
  const { done, leaving, ref, run } = useLeaveAnimation<HTMLDivElement>(() => onAnswer(q.id));
  const time = formatClock(q.createdAt);
  return (
    <div
      ref={ref}
      className={classes("tv-msg", "is-live", done && "is-done", fresh && "is-entering", leaving && "is-leaving")}
      tabIndex={0}
      aria-label={`${time}: ${q.text}. ${q.votes} votes`}
    >
      <div className="tv-bubble">
        <div className="tv-msg-text">{q.text}</div>
        <div className="tv-msg-meta">{time}</div>
        <button type="button" className="tv-msg-action" aria-label={`Mark as answered: ${q.text}`} onClick={run}>
          <CheckIcon size={15} />
          {done ? "Answered" : "Mark answered"}
        </button>
      </div>
      {q.votes > 0 && (
        <span className="tv-reaction" aria-label={`${q.votes} votes`}>
          <VoteIcon />
          {q.votes}
        </span>
      )}
      <ReactionsBadge counts={rx} />
    </div>
  );
}

// Every snapshot brings copies of the reaction counts, so they are compared by value.
export const LiveQuestionItem = memo(
  LiveItem,
  (a, b) => a.q === b.q && a.fresh === b.fresh && a.onAnswer === b.onAnswer && sameCounts(a.rx, b.rx),
);

export interface LiveQuestionListProps {
  questions: readonly ViewQuestion[];
  onAnswer: (id: string) => void;
  reactions?: ReactionMap | null;
}

/**
 * A list longer than this is built a part at a time, one part per frame, when it opens: creating
 * hundreds of rows in one go would hold the page (and the overlay's pointer check) for a tenth of a
 * second. The parts are added oldest first, so every row that is in the list sits at its final
 * place, and the list stays invisible until the last part is in and it is scrolled to its end.
 */
export const liveBuildChunk = 100;

/**
 * False while a long Live list is still being built and has not yet been scrolled to its end. A list
 * scrolls to its end in an animation frame requested when its last part is in, so a row that
 * somebody else brings into view from an animation frame requested later, once this holds, stays in
 * view; brought into view earlier, the opening scroll would take it away again.
 */
export function liveListInPlace(list: HTMLElement): boolean {
  return list.style.visibility !== "hidden";
}

export function LiveQuestionList({ questions, onAnswer, reactions }: LiveQuestionListProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const lastIds = useRef<Set<string> | null>(null);
  const [entering, setEntering] = useState<ReadonlySet<string>>(() => new Set());
  const [built, setBuilt] = useState(() => (questions.length > liveBuildChunk ? liveBuildChunk : Infinity));
  const complete = built === Infinity;
  const length = useRef(questions.length);
  length.current = questions.length;

  useLayoutEffect(() => {
    if (complete) return;
    const list = listRef.current;
    if (list) list.style.visibility = "hidden";
    const frame = requestAnimationFrame(() =>
      setBuilt((n) => (n + liveBuildChunk >= length.current ? Infinity : n + liveBuildChunk)),
    );
    return () => cancelAnimationFrame(frame);
  }, [complete, built]);

  // Opening the tab shows the newest questions, before they are painted. Done in the frame's own
  // callback rather than in the commit: a long list is then laid out once, in the frame, instead of
  // the commit forcing that layout inside its own task.
  useLayoutEffect(() => {
    if (!complete) return;
    const frame = requestAnimationFrame(() => {
      const list = listRef.current;
      if (!list) return;
      list.scrollTop = list.scrollHeight;
      list.style.removeProperty("visibility");
    });
    return () => cancelAnimationFrame(frame);
  }, [complete]);

  useLayoutEffect(() => {
    const ids = new Set(questions.map((q) => q.id));
    const before = lastIds.current;
    lastIds.current = ids;
    if (!before) return;
    const arrived = questions.filter((q) => !before.has(q.id)).map((q) => q.id);
    if (arrived.length === 0) return;
    setEntering(new Set(arrived));
    const list = listRef.current;
    if (!list) return;
    const distance = list.scrollHeight - list.scrollTop - list.clientHeight;
    if (distance < followDistance) {
      requestAnimationFrame(() => {
        if (typeof list.scrollTo === "function") list.scrollTo({ top: list.scrollHeight, behavior: "smooth" });
        else list.scrollTop = list.scrollHeight;
      });
    }
  }, [questions]);

  const shown = complete ? questions : questions.slice(0, built);
  return (
    <div ref={listRef} className="tv-chat is-live" role="tabpanel" aria-label="Live questions">
      {questions.length === 0 ? (
        <div className="tv-empty">No open questions. New ones from the audience appear here live.</div>
      ) : (
        shown.map((q) => (
          <LiveQuestionItem key={q.id} q={q} fresh={entering.has(q.id)} onAnswer={onAnswer} rx={reactions?.[q.id]} />
        ))
      )}
    </div>
  );
}

interface AnsweredItemProps {
  q: ViewQuestion;
  onReopen: (id: string) => void;
  rx?: ReactionCounts;
}

function AnsweredItem({ q, onReopen, rx }: AnsweredItemProps) {
  const { done, leaving, ref, run } = useLeaveAnimation<HTMLDivElement>(() => onReopen(q.id));
  const time = formatClock(q.createdAt);
  return (
    <div
      ref={ref}
      className={classes("tv-msg", "is-answered", done && "is-done", hasReactions(rx) && "has-rx", leaving && "is-leaving")}
      tabIndex={0}
      aria-label={`${time}: ${q.text}. Answered`}
    >
      <div className="tv-bubble">
        <div className="tv-msg-text">{q.text}</div>
        <div className="tv-msg-meta">
          {time}
          <span className="tv-ticks" title="Answered">
            <DoubleCheckIcon size={17} />
          </span>
        </div>
        <button type="button" className="tv-msg-action" aria-label={`Reopen: ${q.text}`} onClick={run}>
          <UndoIcon size={15} />
          {done ? "Reopened" : "Reopen"}
        </button>
      </div>
      <ReactionsBadge counts={rx} />
    </div>
  );
}

export const AnsweredQuestionItem = memo(
  AnsweredItem,
  (a, b) => a.q === b.q && a.onReopen === b.onReopen && sameCounts(a.rx, b.rx),
);

export interface AnsweredQuestionListProps {
  questions: readonly ViewQuestion[];
  onReopen: (id: string) => void;
  reactions?: ReactionMap | null;
}

export function AnsweredQuestionList({ questions, onReopen, reactions }: AnsweredQuestionListProps) {
  return (
    <div className="tv-chat" role="tabpanel" aria-label="Answered questions">
      {questions.length === 0 ? (
        <div className="tv-empty">Nothing answered yet.</div>
      ) : (
        questions.map((q) => <AnsweredQuestionItem key={q.id} q={q} onReopen={onReopen} rx={reactions?.[q.id]} />)
      )}
    </div>
  );
}

