import { useCallback, useState } from "react";
import { useLabController } from "../lab/useLabController";
import { formatCode, formatJoinLabel } from "../lib/vocabulary";
import { openPhoneRemote } from "../presenter/PhoneRemote";
import { PresenterLayer } from "../presenter/PresenterLayer";
import { PhoneIcon } from "../ui/icons";
import { BetweenClasses } from "./BetweenClasses";
import { PollDialog } from "./PollDialog";
import "../ui/theme.css";
import "./webShell.css";

export const tabTip = "Tip: keep this tab open during class. Closing it does not end the session.";
export const signInFailedText = "Can't reach the server. Check the connection and reload the page.";

function BarChartIcon() {
  return (
    <svg aria-hidden="true" width={18} height={18} viewBox="0 0 18 18" fill="none" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round">
      <path d="M3 15V9M9 15V3M15 15v-4" />
    </svg>
  );
}

/**
 * Root of the browser variant: the tab is what the class sees. Between classes it shows the same
 * screens as the control window; during a class, a slide with the join details, the presenter
 * layer over it and the quick-poll dialog.
 */
export function WebShell() {
  const lab = useLabController();
  const { session, theme, studentWebUrl } = lab.snapshot;
  const [pastClasses, setPastClasses] = useState(false);
  // The class the poll dialog was opened in: a dialog left open when a class ends (say, by the
  // backend's end broadcast) must not open by itself in the next class.
  const [pollDialogClass, setPollDialogClass] = useState<string | null>(null);
  const light = theme === "light";

  const { authFailed, startClass } = lab;
  const start = useCallback(async () => (authFailed ? signInFailedText : startClass()), [authFailed, startClass]);
  const closePollDialog = useCallback(() => setPollDialogClass(null), []);

  if (session) {
    const poll = lab.snapshot.poll.poll;
    return (
      <div className={light ? "web-slide is-light" : "web-slide"}>
        <div className="web-slide-text">
          <h1>Live Q&amp;A</h1>
          <p>
            Students join at <strong>{formatJoinLabel(studentWebUrl)}</strong> with the code <strong>{formatCode(session.code)}</strong>.
          </p>
          <p className="web-slide-hint">Click the card at the top of the screen to see the questions.</p>
          <button type="button" className="web-remote-btn" onClick={openPhoneRemote}>
            <PhoneIcon width={16} height={20} />
            Use your phone as a remote
          </button>{" "}
          <button type="button" className="web-remote-btn" onClick={() => setPollDialogClass(session.id)}>
            <BarChartIcon />
            {poll && poll.status === "open" ? "Poll in progress" : "Quick poll"}
          </button>
        </div>
        <PresenterLayer snapshot={lab.snapshot} session={session} send={lab.dispatch} />
        {pollDialogClass === session.id ? <PollDialog lab={lab} onClose={closePollDialog} /> : null}
      </div>
    );
  }

  return (
    <BetweenClasses lab={lab} tip={tabTip} onStart={start} pastClasses={pastClasses} onPastClassesChange={setPastClasses} />
  );
}

// The page's entry loads its roots by their default export.
export default WebShell;
