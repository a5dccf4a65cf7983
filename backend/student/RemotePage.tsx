// The teacher's phone as a remote: big buttons that move through the questions on the projected
// panel. The token in the address is the credential; it is never shown or logged on this page.
import { useCallback, useEffect, useRef, useState } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { callRpc } from "../../web/lib/backendCalls";
import { errorCodeOf, errorMessage } from "../../web/lib/errors";
import type { RemoteCommand } from "../../web/lib/types";

export const invalidRemoteText = "This remote link is no longer valid.";
export const invalidRemoteNote = "Scan the phone-remote QR code on the teacher's screen again.";

export const remoteButtons: ReadonlyArray<{ command: RemoteCommand; label: string; symbol: string }> = [
  { command: "up", label: "Previous question", symbol: "↑" },
  { command: "down", label: "Next question", symbol: "↓" },
  { command: "answer", label: "Mark as answered", symbol: "✓" },
  { command: "open", label: "Show the questions", symbol: "▣" },
  { command: "close", label: "Hide the questions", symbol: "✕" },
];

type Phase = "checking" | "ready" | "invalid";

function endsTheLink(error: unknown): boolean {
  const code = errorCodeOf(error);
  return code === "REMOTE_NOT_FOUND" || code === "SESSION_CLOSED";
}

export function RemotePage({ client, token }: { client: SupabaseClient; token: string | null }) {
  const [phase, setPhase] = useState<Phase>(token === null ? "invalid" : "checking");
  const [note, setNote] = useState<{ text: string; error: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const phaseRef = useRef(phase);
  phaseRef.current = phase;

  const check = useCallback(async () => {
    if (token === null || phaseRef.current === "invalid") return;
    const { error } = await callRpc(client, "check_remote_token", { p_token: token });
    if (endsTheLink(error)) setPhase("invalid");
    // Any other failure (no network after unlocking the phone, say) leaves the buttons usable: the
    // next press says what went wrong. A dead link never comes back (a replaced token is gone, an
    // ended class stays ended), so a check that answers after a press found the link dead changes
    // nothing.
    else setPhase((current) => (current === "invalid" ? current : "ready"));
  }, [client, token]);

  useEffect(() => {
    void check();
    // A phone that was locked may come back after the class ended or the teacher made a new code.
    const onVisible = () => {
      if (document.visibilityState === "visible") void check();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("pageshow", onVisible);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("pageshow", onVisible);
    };
  }, [check]);

  const send = async (command: RemoteCommand, label: string) => {
    if (token === null || busy) return;
    setBusy(true);
    const { error } = await callRpc(client, "send_remote_command", { p_token: token, p_command: command });
    setBusy(false);
    if (!error) setNote({ text: `Sent: ${label}`, error: false });
    else if (endsTheLink(error)) setPhase("invalid");
    else setNote({ text: errorMessage(error), error: true });
  };

  return (
    <main className="tv tv-page tv-remote">
      <header className="tv-top">
        <h1 className="tv-title">Phone remote</h1>
      </header>
      {phase === "invalid" ? (
        <section className="tv-card" role="alert">
          <h2>{invalidRemoteText}</h2>
          <p>{invalidRemoteNote}</p>
        </section>
      ) : (
        <>
          <div className="tv-remote-grid">
            {remoteButtons.map(({ command, label, symbol }) => (
              <button
                key={command}
                type="button"
                className={`tv-remote-key is-${command}`}
                data-command={command}
                disabled={busy || phase !== "ready"}
                onClick={() => void send(command, label)}
              >
                <span className="tv-remote-symbol" aria-hidden="true">
                  {symbol}
                </span>
                <span>{label}</span>
              </button>
            ))}
          </div>
          <p className={note?.error ? "tv-note is-error" : "tv-note"} role="status" aria-live="polite">
            {phase === "checking" ? "Connecting…" : note?.text ?? "Ready. The buttons act on the panel on the teacher's screen."}
          </p>
        </>
      )}
    </main>
  );
}
