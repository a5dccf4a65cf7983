// One question of the list: its text (always as text), votes, and the five reactions.
import { useState } from "react";
import { reactionKinds } from "../../web/lib/vocabulary";
import type { QuestionRow, ReactionCounts, ReactionKey } from "../../web/lib/types";

export interface QuestionItemProps {
  question: QuestionRow;
  counts: ReactionCounts | undefined;
  voted: boolean;
  mine: readonly ReactionKey[];
  disabled: boolean;
  onVote: (id: string) => Promise<string | null>;
  onReact: (id: string, reaction: ReactionKey) => Promise<string | null>;
}

export function QuestionItem({ question, counts, voted, mine, disabled, onVote, onReact }: QuestionItemProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const answered = question.status === "answered";

  const run = async (action: () => Promise<string | null>) => {
    if (busy) return;
    setBusy(true);
    setError(await action());
    setBusy(false);
  };

  const votes = question.votes_count;
  return (
    <li className={answered ? "tv-q is-answered" : "tv-q"} data-id={question.id}>
      <p className="tv-q-body">{question.body}</p>
      <div className="tv-q-row">
        <button
          type="button"
          className={voted ? "tv-vote is-voted" : "tv-vote"}
          aria-pressed={voted}
          disabled={disabled || busy || voted || answered}
          onClick={() => void run(() => onVote(question.id))}
          aria-label={`Vote for this question, ${votes} ${votes === 1 ? "vote" : "votes"}`}
        >
          <span aria-hidden="true">▲</span> <span className="tv-vote-count">{votes}</span>
        </button>
        {answered && <span className="tv-q-answered">Answered</span>}
        <span className="tv-reactions">
          {reactionKinds.map((kind) => {
            const count = counts?.[kind.key] ?? 0;
            const pressed = mine.includes(kind.key);
            return (
              <button
                key={kind.key}
                type="button"
                className={pressed ? "tv-react is-mine" : "tv-react"}
                aria-pressed={pressed}
                aria-label={`${kind.label}, ${count}`}
                title={kind.label}
                disabled={disabled || busy}
                data-reaction={kind.key}
                onClick={() => void run(() => onReact(question.id, kind.key))}
              >
                <span aria-hidden="true">{kind.emoji}</span>
                {count > 0 && <span className="tv-react-count">{count}</span>}
              </button>
            );
          })}
        </span>
      </div>
      {error && (
        <p className="tv-note is-error" role="alert">
          {error}
        </p>
      )}
    </li>
  );
}
