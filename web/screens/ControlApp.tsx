import { useCallback, useEffect, useRef, useState } from "react";
import { useLabController } from "../lab/useLabController";
import { currentWindow, invoke, listen, type UnlistenFn } from "../lib/shell";
import { shieldVisibilityChanges } from "../lib/visibilityShield";
import { BetweenClasses } from "./BetweenClasses";
import { InProgressScreen } from "./InProgressScreen";
import { shortcutTip } from "./shortcutTip";
import "../ui/theme.css";

export const signInFailedText = "Can't reach the server. Check the connection.";

// Window operations are best effort: a window the shell cannot move still serves the teacher.
function ignoreFailure(): undefined {
  return undefined;
}

function quitApp(): Promise<void> {
  return invoke("quit_app").then(ignoreFailure, (error: unknown) => console.error("quit_app failed:", error));
}

/**
 * Root of the control window: one live class controller, the teacher screen that fits its state,
 * the quit dialog on a close request, and the window stepping aside during class.
 */
export function ControlApp() {
  const lab = useLabController();
  const { session } = lab.snapshot;
  const [closing, setClosing] = useState(false);
  const [pastClasses, setPastClasses] = useState(false);

  // Read by the close-request handler when the event arrives, not when it was registered.
  const classRunning = useRef(false);
  classRunning.current = session !== null;
  const wasInClass = useRef(false);
  // The class whose end the teacher chose to quit after; null when no quit waits on an end.
  const quitAfterEndOf = useRef<string | null>(null);

  // The window steps aside during class, and its page must stay connected all the same.
  useEffect(() => shieldVisibilityChanges(window), []);

  useEffect(() => {
    const registration: Promise<UnlistenFn> = listen("close-requested", () => {
      if (classRunning.current) setClosing(true);
      else void quitApp();
    });
    return () => {
      registration.then((unlisten) => unlisten()).catch(ignoreFailure);
    };
  }, []);

  useEffect(() => {
    if (session) {
      wasInClass.current = true;
      // Another class started while that end was on its way: the late answer must not quit under it.
      if (quitAfterEndOf.current !== session.id) quitAfterEndOf.current = null;
      return;
    }
    if (!wasInClass.current) return;
    wasInClass.current = false;
    setPastClasses(false);
    // A dialog left open by a class that ended some other way must not greet the next class.
    setClosing(false);
    const window = currentWindow();
    window
      .unminimize()
      .then(() => window.setFocus())
      .catch(ignoreFailure);
  }, [session]);

  const { authFailed, signInAgain, startClass } = lab;
  const start = useCallback(async () => {
    // The laptop may have reached the network since the sign-in failed: the click tries once more.
    if (authFailed && !(await signInAgain())) return signInFailedText;
    const failure = await startClass();
    if (failure) return failure;
    currentWindow().minimize().catch(ignoreFailure);
    return undefined;
  }, [authFailed, signInAgain, startClass]);

  if (session) {
    return (
      <InProgressScreen
        lab={lab}
        session={session}
        tip={shortcutTip}
        closing={closing}
        onShow={() => {
          lab.showOverlay();
          currentWindow().minimize().catch(ignoreFailure);
        }}
        onStay={() => {
          quitAfterEndOf.current = null;
          setClosing(false);
        }}
        onQuit={() => void quitApp()}
        onEndAndQuit={async () => {
          const ending = session.id;
          quitAfterEndOf.current = ending;
          const ended = await lab.endSession();
          // "Stay" while the end was running, or a new class since: the teacher no longer wants to
          // quit, whatever the end's outcome.
          if (quitAfterEndOf.current !== ending) return;
          quitAfterEndOf.current = null;
          if (ended) await quitApp();
          else setClosing(false);
        }}
      />
    );
  }

  return (
    <BetweenClasses
      lab={lab}
      tip={shortcutTip}
      onStart={start}
      pastClasses={pastClasses}
      onPastClassesChange={setPastClasses}
    />
  );
}

// The page's entry loads its roots by their default export.
export default ControlApp;
