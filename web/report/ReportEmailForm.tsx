import { useRef, useState, type FormEvent } from "react";
import { holdComposingEnter } from "../lib/composingEnter";
import type { SessionRow } from "../lib/types";
import { readReportEmail, writeReportEmail } from "./reportEmailStorage";
import { sendFailedText, sendReportEmail } from "./sendReportEmail";
import "./report.css";

type SendState = "idle" | "busy" | "done" | "error";

export interface ReportEmailFormProps {
  session: Pick<SessionRow, "id">;
  compact?: boolean;
  autoFocus?: boolean;
}

const hint = "To send to more people, separate the addresses with a comma.";

/** Asks the student web site to mail the class report to the addresses typed. */
export function ReportEmailForm({ session, compact = false, autoFocus = false }: ReportEmailFormProps) {
  const [address, setAddress] = useState(readReportEmail);
  const [state, setState] = useState<SendState>("idle");
  const [message, setMessage] = useState("");
  const sending = useRef(false);
  const trimmed = address.trim();

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    const to = address.trim();
    if (to === "" || sending.current) return;
    sending.current = true;
    setState("busy");
    try {
      await sendReportEmail(session, to);
      writeReportEmail(to);
      setMessage(`Report sent to ${to}.`);
      setState("done");
    } catch (err) {
      const text = err instanceof Error ? err.message : "";
      setMessage(text || sendFailedText);
      setState("error");
    } finally {
      sending.current = false;
    }
  }

  let note: React.ReactNode = null;
  if (state === "idle" && !compact) note = <p className="tv-ac-note">{hint}</p>;
  else if (state === "done") note = <p className="tv-ac-note">{message}</p>;
  else if (state === "error") note = <p className="tv-ac-note is-error">{message}</p>;

  return (
    <form className={compact ? "tv-email is-compact" : "tv-email"} onSubmit={(e) => void submit(e)}>
      <div className="tv-email-row">
        <input
          type="text"
          inputMode="email"
          autoComplete="email"
          spellCheck={false}
          aria-label="Email address"
          placeholder="teacher@school.edu"
          maxLength={320}
          autoFocus={autoFocus}
          value={address}
          onKeyDown={holdComposingEnter}
          onChange={(e) => {
            setAddress(e.target.value);
            setState((current) => (current === "busy" ? current : "idle"));
          }}
        />
        <button type="submit" className="tv-ac-small" disabled={state === "busy" || trimmed === ""}>
          {state === "busy" ? "Sending…" : "Send"}
        </button>
      </div>
      {note}
    </form>
  );
}
