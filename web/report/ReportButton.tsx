import { useRef, useState } from "react";
import type { Lab } from "../lab/labTypes";
import type { SessionRow } from "../lib/types";
import { saveReport } from "./saveReport";
import "./report.css";

type RunState = "idle" | "busy" | "done" | "error";

export interface ReportButtonProps {
  lab: Pick<Lab, "loadQuestions">;
  session: SessionRow;
  big?: boolean;
}

/** The file's own name from a full path, whichever separator the system uses. */
function lastPart(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

function label(state: RunState, big: boolean): string {
  switch (state) {
    case "busy":
      return "Preparing…";
    case "done":
      return "Saved ✓";
    case "error":
      return "Try again";
    default:
      return big ? "Download PDF report" : "PDF";
  }
}

/** Loads a class's questions and saves its PDF report; the big form says where it went. */
export function ReportButton({ lab, session, big = false }: ReportButtonProps) {
  const [state, setState] = useState<RunState>("idle");
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const running = useRef(false);

  async function run() {
    if (running.current) return;
    running.current = true;
    setState("busy");
    try {
      const rows = await lab.loadQuestions(session.id);
      const path = await saveReport(session, rows);
      setSavedPath(typeof path === "string" && path !== "" ? path : null);
      setState("done");
    } catch (err) {
      // The reason may hold a path or a backend detail: it is for the console, not the page.
      console.error("[report]", err);
      setState("error");
    } finally {
      running.current = false;
    }
  }

  let note: React.ReactNode = null;
  if (big && state === "done") {
    note = (
      <p className="tv-ac-note">
        {savedPath !== null ? `Saved in Downloads: ${lastPart(savedPath)}` : "Saved in your Downloads folder."}
      </p>
    );
  } else if (big && state === "error") {
    note = <p className="tv-ac-note is-error">Could not create the report. Check the connection and try again.</p>;
  }

  return (
    <div className="tv-report">
      <button
        type="button"
        className={big ? "tv-ac-btn is-primary" : "tv-ac-small"}
        disabled={state === "busy"}
        onClick={() => void run()}
      >
        {label(state, big)}
      </button>
      {note}
    </div>
  );
}
