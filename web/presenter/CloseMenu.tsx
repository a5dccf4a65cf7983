// Under the panel's close button: hide the panel, quit and leave the class running, or end the
// class and quit. Only inside the desktop shell.

import { useEffect, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import type { LabCommand } from "../lab/labTypes";
import { invoke } from "../lib/shell";

export interface CloseMenuProps {
  host: RefObject<HTMLElement | null>;
  send: (command: LabCommand) => void;
  /** The native quit; tests hand in their own. */
  quit?: () => Promise<unknown>;
}

/** An armed "End session and quit" disarms itself after this long. */
export const closeMenuDisarmMs = 4000;

const quitApp = () => invoke("quit_app");

export function CloseMenu({ host, send, quit = quitApp }: CloseMenuProps) {
  const [head, setHead] = useState<HTMLElement | null>(null);
  const [armed, setArmed] = useState(false);

  // The wrapper's reference is attached only after its children's layout effects, so the
  // lookup waits for the passive effects.
  useEffect(() => {
    setHead(host.current?.querySelector<HTMLElement>(".tv-presenter .tv-panel .tv-head") ?? null);
  }, [host]);

  useEffect(() => {
    if (!armed) return;
    const timer = setTimeout(() => setArmed(false), closeMenuDisarmMs);
    return () => clearTimeout(timer);
  }, [armed]);

  if (!head) return null;

  const hidePanel = () => head.querySelector<HTMLElement>(":scope > .tv-close")?.click();
  const quitNow = () => {
    try {
      quit().catch(() => undefined);
    } catch {
      // Nothing to tell the teacher: the program either ends or stays as it was.
    }
  };
  const endAndQuit = () => {
    if (armed) send({ type: "end-and-quit" });
    else setArmed(true);
  };

  return createPortal(
    <div className="tv-close-pop" onMouseLeave={() => setArmed(false)}>
      <div className="tv-close-menu" role="menu" aria-label="Close options">
        <button type="button" role="menuitem" className="tv-close-item" onClick={hidePanel}>
          <span className="tv-close-label">Hide the panel</span>
          <span className="tv-close-sub">Back to the small card on the screen.</span>
        </button>
        <button type="button" role="menuitem" className="tv-close-item" onClick={quitNow}>
          <span className="tv-close-label">Quit Tavrolin</span>
          <span className="tv-close-sub">The class stays open: students can keep asking.</span>
        </button>
        <button
          type="button"
          role="menuitem"
          className={armed ? "tv-close-item is-danger is-armed" : "tv-close-item is-danger"}
          onClick={endAndQuit}
        >
          <span className="tv-close-label">{armed ? "Click again to confirm" : "End session and quit"}</span>
          <span className="tv-close-sub">Closes the Q&amp;A for everyone. The questions are kept for the report.</span>
        </button>
      </div>
    </div>,
    head,
  );
}
