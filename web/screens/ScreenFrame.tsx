import type { ReactNode } from "react";
import type { Lab } from "../lab/labTypes";
import { themedRoot } from "./themeClass";
import "../ui/theme.css";
import "./frame.css";

export interface ScreenFrameProps {
  lab: Lab;
  tip: string;
  children: ReactNode;
}

/** Brand line, a centred column and the tip: the page around every screen after a class. */
export function ScreenFrame({ lab, tip, children }: ScreenFrameProps) {
  return (
    <div className={themedRoot(lab.snapshot.theme, "tv-pstart")}>
      <div className="tv-pstart-brand">Tavrolin</div>
      <div className="tv-pstart-main">{children}</div>
      <p className="tv-pstart-tip">{tip}</p>
    </div>
  );
}
