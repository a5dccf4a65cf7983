import { useEffect, useRef } from "react";

export interface QuitDialogProps {
  /** The end-and-quit choice is waiting for the backend; the other two choices stay open meanwhile. */
  ending: boolean;
  onStay: () => void;
  onQuit: () => void;
  onEndAndQuit: () => void;
}

/** Asked when the window is closed during a class. Only its buttons leave it. */
export function QuitDialog({ ending, onStay, onQuit, onEndAndQuit }: QuitDialogProps) {
  const stay = useRef<HTMLButtonElement>(null);
  useEffect(() => stay.current?.focus(), []);

  return (
    <div className="tv-ip-scrim">
      <div className="tv-ip-dialog" role="dialog" aria-modal="true" aria-labelledby="tv-quit-title">
        <h2 id="tv-quit-title">A class is in progress</h2>
        <p>If you quit and keep it open, students can still send questions and you'll find them when you reopen Tavrolin.</p>
        <button ref={stay} type="button" className="tv-ip-btn is-primary" onClick={onStay}>
          Stay in Tavrolin
        </button>
        <button type="button" className="tv-ip-btn" onClick={onQuit}>
          Quit and keep the class open
        </button>
        <button type="button" className="tv-ip-btn is-danger" disabled={ending} aria-busy={ending} onClick={onEndAndQuit}>
          {ending ? "Ending…" : "End the session and quit"}
        </button>
      </div>
    </div>
  );
}
