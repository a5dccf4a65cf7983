// The card in the corner, its tooltip, the side panel with the question lists, and the two
// full-screen dialogs. The panel alone owns this state; the add-ons reach it through its classes.

import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { ReactionMap } from "../lab/labTypes";
import type { Theme } from "../lib/types";
import { CloseIcon, ExpandIcon, LockIcon } from "../ui/icons";
import { Qr } from "../ui/Qr";
import { LiveStatus } from "./LiveStatus";
import { AnsweredQuestionList, LiveQuestionList } from "./QuestionLists";
import { answeredQuestions, openQuestions, type ViewQuestion } from "./viewQuestions";

export interface PresenterPanelProps {
  code: string;
  joinUrl: string;
  joinLabel: string;
  connected: boolean;
  questions: readonly ViewQuestion[];
  onAnswer: (id: string) => void;
  onReopen: (id: string) => void;
  onEndSession: () => void;
  theme?: Theme | string;
  scale?: number;
  reactions?: ReactionMap | null;
}

type Tab = "live" | "answered";

export const PresenterPanel = memo(function PresenterPanel({
  code,
  joinUrl,
  joinLabel,
  connected,
  questions,
  onAnswer,
  onReopen,
  onEndSession,
  theme = "dark",
  scale = 0.8,
  reactions,
}: PresenterPanelProps) {
  const [open, setOpen] = useState(false);
  const [seen, setSeen] = useState(false);
  const [tab, setTab] = useState<Tab>("live");
  const [confirming, setConfirming] = useState(false);
  const [joinScreen, setJoinScreen] = useState(false);

  const live = useMemo(() => openQuestions(questions), [questions]);
  const answered = useMemo(() => answeredQuestions(questions), [questions]);
  const n = live.length;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      setConfirming(false);
      setJoinScreen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const openPanel = () => {
    setOpen(true);
    setSeen(true);
    setTab("live");
  };

  const endNow = () => {
    onEndSession();
    setConfirming(false);
    setOpen(false);
  };

  const style = { zoom: scale, "--tv-scale": scale } as React.CSSProperties;

  return (
    <div className={theme === "light" ? "tv tv-presenter tv-light" : "tv tv-presenter"} style={style}>
      <button
        type="button"
        className={open ? "tv-widget is-hidden" : "tv-widget"}
        aria-label={`${n} open questions. Open the live questions`}
        tabIndex={open ? -1 : 0}
        onClick={openPanel}
      >
        <span className="tv-qr-tile">
          <Qr value={joinUrl} size={92} />
        </span>
        <span className="tv-widget-text">
          <span className="tv-widget-title">Live Q&amp;A</span>
          <LiveStatus connected={connected} />
          <span className="tv-widget-code">{code}</span>
        </span>
        {n > 0 && (
          <span className="tv-badge" aria-hidden="true">
            {n}
          </span>
        )}
      </button>

      <div className={open || seen ? "tv-tooltip is-hidden" : "tv-tooltip"} aria-hidden="true" onClick={openPanel}>
        Click to open the live chat
      </div>

      <aside className={open ? "tv-panel" : "tv-panel is-closed"} aria-label="Live questions" aria-hidden={!open}>
        <header className="tv-head">
          <button
            type="button"
            className="tv-qr-tile tv-qr-btn"
            aria-label="Show the QR code and join code full screen"
            title="Show full screen"
            onClick={() => setJoinScreen(true)}
          >
            <Qr value={joinUrl} size={116} />
            <span className="tv-qr-expand">
              <ExpandIcon size={14} />
            </span>
          </button>
          <div className="tv-head-info">
            <div className="tv-head-title">Live Q&amp;A</div>
            <LiveStatus connected={connected} />
            <div className="tv-head-label">Join code</div>
            <div className="tv-code-field">{code}</div>
            <div className="tv-join-url" title={joinUrl}>
              or go to {joinLabel}
            </div>
          </div>
          <button type="button" className="tv-close" aria-label="Close the questions" onClick={() => setOpen(false)}>
            <CloseIcon size={16} />
          </button>
        </header>

        <div className="tv-tabs" role="tablist" aria-label="Questions">
          <button
            type="button"
            role="tab"
            className={tab === "live" ? "tv-tab is-active" : "tv-tab"}
            aria-selected={tab === "live"}
            onClick={() => setTab("live")}
          >
            Live <span className="tv-tab-count">{n}</span>
          </button>
          <button
            type="button"
            role="tab"
            className={tab === "answered" ? "tv-tab is-active" : "tv-tab"}
            aria-selected={tab === "answered"}
            onClick={() => setTab("answered")}
          >
            Answered <span className="tv-tab-count">{answered.length}</span>
          </button>
        </div>

        {tab === "live" ? (
          <LiveQuestionList questions={live} onAnswer={onAnswer} reactions={reactions} />
        ) : (
          <AnsweredQuestionList questions={answered} onReopen={onReopen} reactions={reactions} />
        )}

        <footer className="tv-foot">
          <span className="tv-foot-note">Ending the session closes the Q&amp;A for everyone.</span>
          <button type="button" className="tv-end" onClick={() => setConfirming(true)}>
            End session
          </button>
        </footer>
      </aside>

      {confirming && <EndConfirm onCancel={() => setConfirming(false)} onEnd={endNow} />}
      {joinScreen && <JoinScreen joinUrl={joinUrl} joinLabel={joinLabel} code={code} onClose={() => setJoinScreen(false)} />}
    </div>
  );
});

/** A button ref that takes the focus when its dialog opens. */
function useFocusOnOpen() {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return ref;
}

/** Dims the screen behind a dialog; a click on the dimmed part itself, not the dialog, dismisses. */
function Scrim({ className, onDismiss, children }: { className: string; onDismiss: () => void; children: ReactNode }) {
  return (
    <div
      className={className}
      onClick={(event) => {
        if (event.target === event.currentTarget) onDismiss();
      }}
    >
      {children}
    </div>
  );
}

function EndConfirm({ onCancel, onEnd }: { onCancel: () => void; onEnd: () => void }) {
  const cancelRef = useFocusOnOpen();
  return (
    <Scrim className="tv-scrim" onDismiss={onCancel}>
      <div className="tv-dialog" role="alertdialog" aria-labelledby="tv-end-title">
        <h2 id="tv-end-title">End this session?</h2>
        <p>The Q&amp;A closes for everyone. The questions are saved: you can download the PDF report right after.</p>
        <div className="tv-dialog-actions">
          <button type="button" className="tv-btn" ref={cancelRef} onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="tv-btn is-danger" onClick={onEnd}>
            End session
          </button>
        </div>
      </div>
    </Scrim>
  );
}

interface JoinScreenProps {
  joinUrl: string;
  joinLabel: string;
  code: string;
  onClose: () => void;
}

function JoinScreen({ joinUrl, joinLabel, code, onClose }: JoinScreenProps) {
  const closeRef = useFocusOnOpen();
  return (
    <Scrim className="tv-scrim tv-join-scrim" onDismiss={onClose}>
      <div className="tv-join-card" role="dialog" aria-label="Join the Q&A">
        <div className="tv-qr-tile">
          <Qr value={joinUrl} size={568} />
        </div>
        <div className="tv-join-info">
          <div className="tv-join-title">Join the Q&amp;A</div>
          <p className="tv-join-step">Scan the QR code with your phone camera</p>
          <p className="tv-join-step">
            or go to <strong>{joinLabel}</strong> and enter
          </p>
          <div className="tv-join-code">{code}</div>
          <p className="tv-join-note">
            <LockIcon size={18} /> Your questions are anonymous.
          </p>
        </div>
        <button type="button" className="tv-close" aria-label="Close the join screen" ref={closeRef} onClick={onClose}>
          <CloseIcon size={16} />
        </button>
      </div>
    </Scrim>
  );
}
