import type { Lab } from "../lab/labTypes";
import { ClassEndedScreen } from "./ClassEndedScreen";
import { PastClassesScreen } from "./PastClassesScreen";
import { StartScreen, type StartScreenProps } from "./StartScreen";
import "./afterClass.css";

export interface BetweenClassesProps {
  lab: Lab;
  tip: string;
  onStart: StartScreenProps["onStart"];
  /** Held by the root, which also closes the list when a class ends. */
  pastClasses: boolean;
  onPastClassesChange: (open: boolean) => void;
}

/**
 * What a root shows while no class runs: the past classes when asked for, else the class that just
 * ended, else the start screen with its way to the past classes.
 */
export function BetweenClasses({ lab, tip, onStart, pastClasses, onPastClassesChange }: BetweenClassesProps) {
  const { theme } = lab.snapshot;

  if (pastClasses) return <PastClassesScreen lab={lab} tip={tip} onBack={() => onPastClassesChange(false)} />;

  if (lab.ended) {
    return (
      <ClassEndedScreen
        lab={lab}
        session={lab.ended}
        tip={tip}
        onNewClass={lab.dismissEnded}
        onPastClasses={() => {
          lab.dismissEnded();
          onPastClassesChange(true);
        }}
      />
    );
  }

  return (
    <div style={{ position: "relative" }}>
      <StartScreen theme={theme} onThemeChange={lab.setTheme} onStart={onStart} tip={tip} />
      <button
        type="button"
        className={theme === "light" ? "tv-past-link is-light" : "tv-past-link"}
        onClick={() => onPastClassesChange(true)}
      >
        Past classes
      </button>
    </div>
  );
}
