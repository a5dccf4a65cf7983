import { useEffect, useState } from "react";
import type { Lab, PastClassEntry } from "../lab/labTypes";
import { formatCode } from "../lib/vocabulary";
import { ReportButton } from "../report/ReportButton";
import { ReportEmailForm } from "../report/ReportEmailForm";
import { formatClassDay, formatClassTime } from "./classTimes";
import { ScreenFrame } from "./ScreenFrame";
import { counted } from "./words";
import "./afterClass.css";

export interface PastClassesScreenProps {
  lab: Lab;
  tip: string;
  onBack: () => void;
}

export function PastClassesScreen({ lab, tip, onBack }: PastClassesScreenProps) {
  const [list, setList] = useState<PastClassEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [openEmail, setOpenEmail] = useState<string | null>(null);
  // The loader, not the controller object: the controller is a new object on every render, and
  // the list must not reload with each of them.
  const { loadPastClasses } = lab;

  useEffect(() => {
    let current = true;
    loadPastClasses().then(
      (entries) => {
        if (current) setList(entries);
      },
      () => {
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [loadPastClasses]);

  const toggleEmail = (id: string) => setOpenEmail((open) => (open === id ? null : id));

  return (
    <ScreenFrame lab={lab} tip={tip}>
      <div className="tv-past">
        <div className="tv-past-top">
          <h1>Past classes</h1>
          <button type="button" className="tv-ac-btn is-ghost" onClick={onBack}>
            ← Back
          </button>
        </div>
        <p className="tv-pstart-sub">Your classes stay here for 30 days. Download the PDF or send it by email to keep a report.</p>
        {failed && <p className="tv-ac-note is-error">Could not load your classes. Check the connection.</p>}
        {!failed && list === null && <p className="tv-ac-note">Loading…</p>}
        {list !== null && list.length === 0 && <p className="tv-ac-note">No past classes yet.</p>}
        {list !== null && list.length > 0 && (
          <ul className="tv-past-list">
            {list.map((entry) => (
              <PastClassItem
                key={entry.session.id}
                lab={lab}
                entry={entry}
                emailOpen={openEmail === entry.session.id}
                onToggleEmail={toggleEmail}
              />
            ))}
          </ul>
        )}
      </div>
    </ScreenFrame>
  );
}

interface PastClassItemProps {
  lab: Lab;
  entry: PastClassEntry;
  emailOpen: boolean;
  onToggleEmail: (id: string) => void;
}

function PastClassItem({ lab, entry, emailOpen, onToggleEmail }: PastClassItemProps) {
  const { session } = entry;
  const closed = session.closed_at === null ? "" : `–${formatClassTime(session.closed_at)}`;
  return (
    <li>
      <div className="tv-past-when">
        <b>{formatClassDay(session.created_at)}</b>
        <span>
          {formatClassTime(session.created_at)}
          {closed} · {formatCode(session.code)}
        </span>
      </div>
      <div className="tv-past-nums">
        {counted(entry.questions, "question", "questions")} · {entry.answered} answered · {counted(entry.votes, "vote", "votes")}
      </div>
      <div className="tv-past-btns">
        <ReportButton lab={lab} session={session} />
        <button
          type="button"
          className={emailOpen ? "tv-ac-small is-quiet is-on" : "tv-ac-small is-quiet"}
          aria-expanded={emailOpen}
          onClick={() => onToggleEmail(session.id)}
        >
          Email
        </button>
      </div>
      {emailOpen && (
        <div className="tv-past-email">
          <ReportEmailForm session={session} compact autoFocus />
        </div>
      )}
    </li>
  );
}
