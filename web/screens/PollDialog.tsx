// The browser variant's quick-poll dialog: the composer on a dim area over the slide.
import { useRef, type KeyboardEvent, type MouseEvent } from "react";
import type { Lab } from "../lab/labTypes";
import { isPlainEscape } from "../lib/composingEnter";
import { PollComposer } from "./PollComposer";

export function PollDialog({ lab, onClose }: { lab: Lab; onClose: () => void }) {
  const light = lab.snapshot.theme === "light";
  // Only a click on the dim area itself closes. A press inside the card that is released on the
  // dim area (selecting a typed answer, say) also ends in a click on the scrim, and must not
  // throw the typed texts away.
  const pressedOnScrim = useRef(false);
  const onScrimMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    pressedOnScrim.current = event.target === event.currentTarget;
  };
  const onScrimClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget && pressedOnScrim.current) onClose();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (isPlainEscape(event)) onClose();
  };
  return (
    <div className={light ? "tv tv-light tv-pc-scrim" : "tv tv-pc-scrim"} onMouseDown={onScrimMouseDown} onClick={onScrimClick} onKeyDown={onKeyDown}>
      <div style={{ position: "relative", width: "min(620px, 100%)" }}>
        <PollComposer lab={lab} onLaunched={onClose} />
        <button type="button" className="tv-pc-x" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>
    </div>
  );
}
