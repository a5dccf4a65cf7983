import { useEffect, useState } from "react";
import type { Lab } from "../lab/labTypes";
import type { SessionRow } from "../lib/types";
import { formatCode } from "../lib/vocabulary";
import { ReportButton } from "../report/ReportButton";
import { ReportEmailForm } from "../report/ReportEmailForm";
import { ScreenFrame } from "./ScreenFrame";
import { counted } from "./words";
import "./afterClass.css";

export interface ClassEndedScreenProps {
  lab: Lab;
  /** The class that just ended. */
  session: SessionRow;
  tip: string;
  onNewClass: () => void;
  onPastClasses: () => void;
}

export function ClassEndedScreen({ lab, session, tip, onNewClass, onPastClasses }: ClassEndedScreenProps) {
  const [saved, setSaved] = useState<number | null>(null);
  const { loadQuestions } = lab;
  const sessionId = session.id;

  useEffect(() => {
    let current = true;
    loadQuestions(sessionId).then(
      (rows) => {
        if (current) setSaved(rows.filter((row) => row.status !== "hidden").length);
      },
      () => {
        if (current) setSaved(null);
      },
    );
    // An answer for a class or a controller that is no longer shown must not overwrite the newer one.
    return () => {
      current = false;
    };
  }, [loadQuestions, sessionId]);

  const savedText = saved === null ? "The questions are saved." : `${counted(saved, "question", "questions")} saved.`;

  return (
    <ScreenFrame lab={lab} tip={tip}>
      <h1>Class ended.</h1>
      <p className="tv-pstart-sub">
        {savedText} Code {formatCode(session.code)} no longer works for students.
      </p>
      <div className="tv-ac-actions">
        <ReportButton lab={lab} session={session} big />
      </div>
      <div className="tv-ac-email">
        <span className="tv-ac-label">Or send it by email</span>
        <ReportEmailForm session={session} />
      </div>
      <div className="tv-ac-row">
        <button type="button" className="tv-ac-btn" onClick={onNewClass}>
          Start a new class
        </button>
        <button type="button" className="tv-ac-btn is-ghost" onClick={onPastClasses}>
          Past classes
        </button>
      </div>
    </ScreenFrame>
  );
}
