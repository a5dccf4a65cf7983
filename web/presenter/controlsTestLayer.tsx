// A stand-in for the presenter panel in the add-ons' tests: the same hook classes and the same
// click behaviour, nothing else. The add-ons find it by class exactly as they find the real one.

import { useRef, useState, type ReactNode } from "react";
import type { AddonHost } from "./addonHost";

export interface TestQuestion {
  id: string;
  status: "open" | "answered";
  createdAt: number;
}

interface Props {
  questions?: TestQuestion[];
  onAnswer?: (id: string) => void;
  addons: (host: AddonHost) => ReactNode;
}

export function TestLayer({ questions = [], onAnswer = () => undefined, addons }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<"live" | "answered">("live");
  const live = questions.filter((q) => q.status === "open").sort((a, b) => a.createdAt - b.createdAt);
  const answered = questions.filter((q) => q.status === "answered");
  const openLive = () => {
    setOpen(true);
    setTab("live");
  };
  return (
    <div ref={host} style={{ display: "contents" }}>
      <div className="tv tv-presenter" data-testid="layer">
        <button type="button" className={`tv-widget${open ? " is-hidden" : ""}`} onClick={openLive}>
          card
        </button>
        <div className="tv-tooltip" />
        <aside className={`tv-panel${open ? "" : " is-closed"}`}>
          <header className="tv-head">
            <div className="tv-head-title">Live Q&amp;A</div>
            <button type="button" className="tv-close" onClick={() => setOpen(false)} />
          </header>
          <div className="tv-tabs" role="tablist">
            <button type="button" className={`tv-tab${tab === "live" ? " is-active" : ""}`} onClick={() => setTab("live")}>
              Live
            </button>
            <button type="button" className={`tv-tab${tab === "answered" ? " is-active" : ""}`} onClick={() => setTab("answered")}>
              Answered
            </button>
          </div>
          {tab === "live" ? (
            <div className="tv-chat is-live" data-testid="live-list">
              {live.map((q) => (
                <div key={q.id} className="tv-msg is-live" data-id={q.id}>
                  <div className="tv-bubble">
                    <button type="button" className="tv-msg-action" onClick={() => onAnswer(q.id)}>
                      Mark answered
                    </button>
                  </div>
                </div>
              ))}
            </div>
          ) : (
            <div className="tv-chat">
              {answered.map((q) => (
                <div key={q.id} className="tv-msg is-answered" />
              ))}
            </div>
          )}
        </aside>
        {/* The add-ons render after the panel, as in the real layer. */}
      </div>
      {addons(host)}
    </div>
  );
}
