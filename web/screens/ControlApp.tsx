import { useEffect } from "react";
import { invoke, listen, type UnlistenFn } from "../lib/shell";
import "../ui/theme.css";

/**
 * Root of the control window. The teacher screens come later; until then no class can run here,
 * so a close request (the window's close button, the tray's Quit) quits at once.
 */
export default function ControlApp() {
  useEffect(() => {
    const registration: Promise<UnlistenFn> = listen("close-requested", () => {
      invoke("quit_app").catch((error: unknown) => console.error("quit_app failed:", error));
    });
    return () => {
      registration.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
  return <div className="tv" data-root="control" />;
}
