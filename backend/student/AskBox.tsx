// Where a student writes a question. The backend's limits show while typing, so nobody sends a text
// that is bound to be refused.
import { useState, type FormEvent } from "react";

export const questionMinLength = 3;
export const questionMaxLength = 500;

/** Length as the backend counts it: characters (not UTF-16 units) after trimming. */
export function questionLength(text: string): number {
  return Array.from(text.trim()).length;
}

export function AskBox({ disabled, onAsk }: { disabled: boolean; onAsk: (body: string) => Promise<string | null> }) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ text: string; error: boolean } | null>(null);
  const length = questionLength(text);
  const tooLong = length > questionMaxLength;
  const tooShort = length < questionMinLength;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || disabled || tooShort || tooLong) return;
    setBusy(true);
    setNote(null);
    const refusal = await onAsk(text.trim());
    setBusy(false);
    if (refusal === null) {
      setText("");
      setNote({ text: "Your question was sent.", error: false });
    } else {
      setNote({ text: refusal, error: true });
    }
  };

  let hint: string;
  if (tooLong) hint = `${length - questionMaxLength} characters too many`;
  else if (length > 0 && tooShort) hint = `At least ${questionMinLength} characters`;
  else hint = `${length} / ${questionMaxLength}`;

  return (
    <form className="tv-ask" onSubmit={submit}>
      <label className="tv-ask-label" htmlFor="tv-ask-text">
        Ask a question
      </label>
      <textarea
        id="tv-ask-text"
        className="tv-ask-text"
        value={text}
        rows={3}
        placeholder="Type your question. Nobody sees your name."
        disabled={disabled}
        data-ready={disabled ? undefined : "1"}
        aria-describedby="tv-ask-count"
        onChange={(event) => {
          setText(event.target.value);
          if (note && !note.error) setNote(null);
        }}
      />
      <div className="tv-ask-row">
        <span id="tv-ask-count" className={tooLong ? "tv-ask-count is-over" : "tv-ask-count"}>
          {hint}
        </span>
        <button type="submit" className="tv-btn is-primary" disabled={disabled || busy || tooShort || tooLong}>
          {busy ? "Sending…" : "Send"}
        </button>
      </div>
      {note && (
        <p className={note.error ? "tv-note is-error" : "tv-note"} role={note.error ? "alert" : "status"}>
          {note.text}
        </p>
      )}
    </form>
  );
}
