import { useRef, useState, type KeyboardEvent } from "react";
import type { Lab } from "../lab/labTypes";
import { isPlainEnter } from "../lib/composingEnter";
import type { PollRow } from "../lib/types";
import { pollFigures } from "./pollFigures";
import { counted } from "./words";
import "./pollComposer.css";

export interface PollComposerProps {
  lab: Lab;
  /** Runs after a successful launch. */
  onLaunched?: () => void;
}

export const pollPresets: ReadonlyArray<{ label: string; answers: readonly [string, string, string, string] }> = [
  { label: "Yes / No", answers: ["Yes", "No", "", ""] },
  { label: "A  B  C  D", answers: ["A", "B", "C", "D"] },
];

export const questionLimit = 200;
export const answerLimit = 80;

const noAnswers = ["", "", "", ""];

export function PollComposer({ lab, onLaunched }: PollComposerProps) {
  const [question, setQuestion] = useState("");
  const [answers, setAnswers] = useState<string[]>(noAnswers);
  // The busy flag reaches this component only after the controller has rendered; a quick second
  // Enter must not launch the same poll twice.
  const launching = useRef(false);
  const { poll, busy, error } = lab.snapshot.poll;

  const trimmedQuestion = question.trim();
  const filled = answers.map((answer) => answer.trim()).filter((answer) => answer !== "");
  const canLaunch = trimmedQuestion !== "" && filled.length >= 2 && !busy;
  const openPoll = poll && poll.status === "open" ? poll : null;

  const launch = async () => {
    if (!canLaunch || launching.current) return;
    launching.current = true;
    try {
      const launched = await lab.createPoll(trimmedQuestion, filled);
      if (launched) {
        setQuestion("");
        setAnswers(noAnswers);
        onLaunched?.();
      }
    } finally {
      launching.current = false;
    }
  };

  const launchOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!isPlainEnter(event)) return;
    event.preventDefault();
    void launch();
  };

  const setAnswer = (index: number, text: string) =>
    setAnswers((previous) => previous.map((answer, i) => (i === index ? text : answer)));

  return (
    <section className="tv-pc" aria-labelledby="tv-pc-title">
      <h2 id="tv-pc-title">Quick poll</h2>
      {openPoll ? (
        <>
          <PollResults poll={openPoll} live />
          <p className="tv-pc-note">The poll is on the projected panel. Students see the bars after they vote.</p>
          <button type="button" className="tv-pc-close" disabled={busy} aria-busy={busy} onClick={() => void lab.closePoll()}>
            {busy ? "Closing…" : "Close poll"}
          </button>
        </>
      ) : (
        <>
          <p className="tv-pc-note">Ask the class a quick question: it appears on the students' phones and on the projected panel.</p>
          <label className="tv-pc-field">
            Question
            <input
              type="text"
              value={question}
              maxLength={questionLimit}
              placeholder="e.g. Is this clear so far?"
              onChange={(event) => setQuestion(event.target.value)}
              onKeyDown={launchOnEnter}
            />
          </label>
          <div className="tv-pc-presets">
            {pollPresets.map((preset) => (
              <button key={preset.label} type="button" className="tv-pc-chip" onClick={() => setAnswers([...preset.answers])}>
                {preset.label}
              </button>
            ))}
          </div>
          <div className="tv-pc-options">
            {answers.map((answer, i) => (
              <input
                key={i}
                type="text"
                value={answer}
                maxLength={answerLimit}
                aria-label={`Answer ${i + 1}`}
                placeholder={i < 2 ? `Answer ${i + 1}` : `Answer ${i + 1} (optional)`}
                onChange={(event) => setAnswer(i, event.target.value)}
                onKeyDown={launchOnEnter}
              />
            ))}
          </div>
          <button type="button" className="tv-pc-launch" disabled={!canLaunch} aria-busy={busy} onClick={() => void launch()}>
            {busy ? "Launching…" : "Launch poll"}
          </button>
          {poll && <PollResults poll={poll} live={false} />}
        </>
      )}
      {error && (
        <p className="tv-pc-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}

function PollResults({ poll, live }: { poll: PollRow; live: boolean }) {
  const { total, bars } = pollFigures(poll);
  return (
    <div className="tv-pc-results">
      <div className="tv-pc-results-head">
        <span className={live ? "tv-pc-tag is-live" : "tv-pc-tag"}>{live ? "Live poll" : "Last poll"}</span>
        <span className="tv-pc-total">{counted(total, "vote", "votes")}</span>
      </div>
      <p className="tv-pc-q">{poll.question}</p>
      <ol className="tv-pc-bars">
        {bars.map((bar, i) => (
          <li key={i} className="tv-pc-bar">
            <span className="tv-pc-fill" style={{ width: `${bar.percent}%` }} />
            <span className="tv-pc-label">{bar.label}</span>
            <span className="tv-pc-num">
              {bar.count} · {bar.percent}%
            </span>
          </li>
        ))}
      </ol>
    </div>
  );
}
