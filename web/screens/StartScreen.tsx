import { useRef, useState, type FormEvent } from "react";
import type { Theme } from "../lib/types";
import { PlayIcon } from "../ui/icons";
import { themedRoot } from "./themeClass";
import "../ui/theme.css";
import "./frame.css";

export interface StartScreenProps {
  theme: Theme;
  onThemeChange: (theme: Theme) => void;
  /** Answers an error text to show, or nothing when the class has started. */
  onStart: () => Promise<string | undefined | void>;
  tip: string;
}

const rejectedStart = "Could not start the class. Try again.";

export function StartScreen({ theme, onThemeChange, onStart, tip }: StartScreenProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  // The state above reaches the handler only after a render; a second Enter can come sooner.
  const running = useRef(false);
  const light = theme === "light";

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (running.current) return;
    running.current = true;
    setError("");
    setBusy(true);
    try {
      const answer = await onStart();
      if (answer) setError(answer);
    } catch {
      setError(rejectedStart);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <form className={themedRoot(theme, "tv-pstart")} onSubmit={submit}>
      <div className="tv-pstart-brand">Tavrolin</div>
      <div className="tv-pstart-main">
        <h1>Ready when you are.</h1>
        <p className="tv-pstart-sub">Students join with a QR code. After class you get a report of all the questions.</p>
        <div className="tv-pstart-halo">
          <button type="submit" className="tv-pstart-btn" disabled={busy} aria-busy={busy}>
            <PlayIcon />
            {busy ? "Starting…" : "Start class"}
          </button>
        </div>
        {error && (
          <div className="tv-pstart-error" role="alert">
            {error}
          </div>
        )}
        <div className="tv-theme-switch">
          <span className={light ? undefined : "is-on"}>Dark</span>
          <button
            type="button"
            className={light ? "tv-switch is-on" : "tv-switch"}
            role="switch"
            aria-checked={light}
            aria-label="Light theme"
            onClick={() => onThemeChange(light ? "dark" : "light")}
          >
            <span className="tv-knob" />
          </button>
          <span className={light ? "is-on" : undefined}>Light</span>
        </div>
      </div>
      <p className="tv-pstart-tip">{tip}</p>
    </form>
  );
}
