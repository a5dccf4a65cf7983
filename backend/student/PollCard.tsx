// The class's quick poll: answer once while it is open, see the results when it closes.
import { useState } from "react";
import type { PollRow } from "../../web/lib/types";

export interface PollCardProps {
  poll: PollRow;
  answered: number | undefined;
  disabled: boolean;
  onAnswer: (pollId: string, option: number) => Promise<string | null>;
}

function percent(count: number, total: number): number {
  return total > 0 ? Math.round((count / total) * 100) : 0;
}

export function PollCard({ poll, answered, disabled, onAnswer }: PollCardProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const open = poll.status === "open";

  const answer = async (option: number) => {
    if (busy) return;
    setBusy(true);
    setError(await onAnswer(poll.id, option));
    setBusy(false);
  };

  return (
    <section className="tv-poll" aria-labelledby="tv-poll-title" data-status={poll.status}>
      <p className="tv-poll-kind">{open ? "Quick poll" : "Poll results"}</p>
      <h2 id="tv-poll-title" className="tv-poll-question">
        {poll.question}
      </h2>
      {open && answered === undefined && (
        <div className="tv-poll-options">
          {poll.options.map((option, index) => (
            <button key={index} type="button" className="tv-btn tv-poll-option" disabled={disabled || busy} onClick={() => void answer(index)}>
              {option}
            </button>
          ))}
        </div>
      )}
      {open && answered !== undefined && (
        <p className="tv-note" role="status">
          Your answer is in{poll.options[answered] !== undefined ? <>: <b>{poll.options[answered]}</b></> : null}. The results appear when the poll closes.
        </p>
      )}
      {!open && (
        <ul className="tv-poll-results">
          {poll.options.map((option, index) => {
            const count = poll.counts[index] ?? 0;
            const share = percent(count, poll.total);
            return (
              <li key={index} className={index === answered ? "tv-poll-result is-mine" : "tv-poll-result"}>
                <span className="tv-poll-label">
                  <span>{option}</span>
                  <span>
                    {share}% ({count})
                  </span>
                </span>
                <span className="tv-poll-bar" aria-hidden="true">
                  <span style={{ width: `${share}%` }} />
                </span>
              </li>
            );
          })}
          <li className="tv-poll-total">
            {poll.total} {poll.total === 1 ? "answer" : "answers"}
          </li>
        </ul>
      )}
      {error && (
        <p className="tv-note is-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
