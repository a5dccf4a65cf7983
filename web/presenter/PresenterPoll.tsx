// The running poll as a card at the top of the panel. A new poll opens the panel by itself; a
// closed one stays with its result until the teacher hides it.

import { useEffect, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import type { LabCommand, PollState } from "../lab/labTypes";
import { pollPercentages, pollWinners } from "./pollMath";

export interface PresenterPollProps {
  host: RefObject<HTMLElement | null>;
  state: PollState;
  send: (command: LabCommand) => void;
}

function findRoot(host: RefObject<HTMLElement | null>): HTMLElement | null {
  return host.current?.querySelector<HTMLElement>(".tv-presenter") ?? null;
}

export function PresenterPoll({ host, state, send }: PresenterPollProps) {
  const [root, setRoot] = useState<HTMLElement | null>(null);
  const [slot, setSlot] = useState<HTMLElement | null>(null);
  const [hiddenId, setHiddenId] = useState<string | null>(null);
  const seenOpen = useRef<Set<string>>(new Set());
  const poll = state.poll;
  const lastOpened = useRef<string | null>(poll && poll.status === "open" ? poll.id : null);

  // The slot keeps its place right after the panel head, whatever else the panel's children do.
  // The wrapper's reference is attached only after its children's layout effects, so the
  // lookup waits for the passive effects.
  useEffect(() => {
    const layer = findRoot(host);
    setRoot(layer);
    const panel = layer?.querySelector<HTMLElement>(".tv-panel");
    const head = panel?.querySelector<HTMLElement>(".tv-head");
    if (!panel || !head) return;
    const own = document.createElement("div");
    own.className = "tv-pp-slot";
    const place = () => {
      if (head.nextSibling !== own) head.after(own);
    };
    place();
    const watcher = new MutationObserver(place);
    watcher.observe(panel, { childList: true });
    setSlot(own);
    return () => {
      watcher.disconnect();
      own.remove();
      setSlot(null);
    };
  }, [host]);

  const pollId = poll?.id;
  const pollStatus = poll?.status;
  if (poll && pollStatus === "open") seenOpen.current.add(poll.id);

  useEffect(() => {
    if (!root || !pollId || pollStatus !== "open" || pollId === lastOpened.current) return;
    lastOpened.current = pollId;
    if (!root.querySelector(".tv-panel:not(.is-closed)")) root.querySelector<HTMLElement>(".tv-widget")?.click();
  }, [root, pollId, pollStatus]);

  if (!slot || !poll || poll.id === hiddenId) return null;
  const open = poll.status === "open";
  if (!open && !seenOpen.current.has(poll.id)) return null;

  const percentages = pollPercentages(poll);
  const winners = pollWinners(poll);
  const total = Number(poll.total) || 0;

  return createPortal(
    <section className={open ? "tv-pp" : "tv-pp is-closed"} aria-label="Poll" aria-live="polite">
      <div className="tv-pp-head">
        <span className="tv-pp-tag">{open ? "Live poll" : "Poll closed"}</span>
        <span className="tv-pp-total">
          {total} {total === 1 ? "vote" : "votes"}
        </span>
        {open ? (
          <button type="button" className="tv-pp-btn is-danger" disabled={state.busy} onClick={() => send({ type: "close-poll" })}>
            Close poll
          </button>
        ) : (
          <button type="button" className="tv-pp-btn" onClick={() => setHiddenId(poll.id)}>
            Hide
          </button>
        )}
      </div>
      <div className="tv-pp-q">{poll.question}</div>
      <ol className="tv-pp-bars">
        {poll.options.map((option, i) => (
          <li key={i} className={winners[i] ? "tv-pp-bar is-top" : "tv-pp-bar"}>
            <span className="tv-pp-fill" style={{ width: `${percentages[i]}%` }} />
            <span className="tv-pp-label">{option}</span>
            <span className="tv-pp-num">{percentages[i]}%</span>
          </li>
        ))}
      </ol>
      {open && <p className="tv-pp-hint">Vote on your phone — the results update live.</p>}
      {state.error && <p className="tv-pp-error">{state.error}</p>}
    </section>,
    slot,
  );
}
