import { useEffect, useRef, useState } from "react";
import type { Lab } from "../lab/labTypes";
import type { SessionRow } from "../lib/types";
import { formatCode, formatJoinLabel } from "../lib/vocabulary";
import { PlayIcon } from "../ui/icons";
import { PollComposer } from "./PollComposer";
import { QuitDialog } from "./QuitDialog";
import { RemoteCard } from "./RemoteCard";
import { themedRoot } from "./themeClass";
import { counted } from "./words";
import "../ui/theme.css";
import "./frame.css";
import "./inProgress.css";

export interface InProgressScreenProps {
  lab: Lab;
  session: SessionRow;
  tip: string;
  /** Show the quit dialog. */
  closing: boolean;
  onShow: () => void;
  onStay: () => void;
  onQuit: () => void;
  /** May answer a promise; the dialog stays busy until it settles. */
  onEndAndQuit: () => void | Promise<void>;
}

/** How long "End session" waits for its confirming click. */
export const endDisarmMs = 4000;

export function InProgressScreen({ lab, session, tip, closing, onShow, onStay, onQuit, onEndAndQuit }: InProgressScreenProps) {
  const { snapshot } = lab;
  const [armed, setArmed] = useState(false);
  // One end call at a time, from the button or the quit dialog: a second one would only be refused.
  const [ending, setEnding] = useState(false);
  const endingRef = useRef(false);

  useEffect(() => {
    if (!armed) return;
    const timer = setTimeout(() => setArmed(false), endDisarmMs);
    return () => clearTimeout(timer);
  }, [armed]);

  const runEnd = async (end: () => unknown) => {
    if (endingRef.current) return;
    endingRef.current = true;
    setEnding(true);
    try {
      await end();
    } finally {
      endingRef.current = false;
      setEnding(false);
    }
  };

  const clickEnd = () => {
    if (!armed) {
      setArmed(true);
      return;
    }
    void runEnd(lab.endSession);
  };

  const open = snapshot.questions.filter((question) => question.status === "active").length;

  return (
    <div className={themedRoot(snapshot.theme, "tv-pstart")}>
      <div className="tv-pstart-brand">Tavrolin</div>
      <div className="tv-pstart-main">
        <h1>Class in progress.</h1>
        <p className="tv-pstart-sub">
          Students join at <b>{formatJoinLabel(snapshot.studentWebUrl)}</b> with the code <b>{formatCode(session.code)}</b>.
          <br />
          {counted(open, "open question", "open questions")}.
        </p>
        <div className="tv-pstart-halo">
          <button type="button" className="tv-pstart-btn" onClick={onShow}>
            <PlayIcon />
            Show the Q&amp;A
          </button>
        </div>
        <RemoteCard lab={lab} />
        <PollComposer lab={lab} />
        {snapshot.error !== null && (
          <button type="button" className="tv-pstart-error" onClick={lab.dismissError}>
            {snapshot.error}
          </button>
        )}
        <button
          type="button"
          className={armed ? "tv-ip-end is-armed" : "tv-ip-end"}
          disabled={ending}
          aria-busy={ending}
          onClick={clickEnd}
        >
          {ending ? "Ending…" : armed ? "Click again to end the session" : "End session"}
        </button>
      </div>
      <p className="tv-pstart-tip">{tip}</p>
      {closing && <QuitDialog ending={ending} onStay={onStay} onQuit={onQuit} onEndAndQuit={() => void runEnd(onEndAndQuit)} />}
    </div>
  );
}
