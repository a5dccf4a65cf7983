import { useEffect, useState } from "react";
import "../ui/theme.css";
import type { LabCommand, Snapshot } from "../lab/labTypes";
import * as shell from "../lib/shell";
import { labCommandEvent, labStateEvent } from "../lib/vocabulary";
import { pageOverlayWindow, type OverlayWindow } from "./overlayWindow";
import { PresenterLayer } from "./PresenterLayer";

/** The two event calls of the overlay page; the shell's own in the program. */
export interface OverlayEvents {
  listen: (event: string, handler: (event: { payload: unknown }) => void) => Promise<() => void>;
  emitTo: (label: string, event: string, payload?: unknown) => Promise<void>;
}

const pageEvents: OverlayEvents = {
  listen: (event, handler) => shell.listen(event, handler),
  emitTo: (label, event, payload) => shell.emitTo(label, event, payload),
};

const ignore = () => undefined;

/** Hands a lab command to the control window without waiting; a lost one is not reported. */
export function sendCommand(events: OverlayEvents, command: LabCommand): void {
  try {
    events.emitTo("control", labCommandEvent, command).catch(ignore);
  } catch {
    // Nothing waits for the answer: the control window replies only through later snapshots.
  }
}

export interface OverlayRootProps {
  events: OverlayEvents;
  overlay: OverlayWindow;
  native?: boolean;
}

export function OverlayRoot({ events, overlay, native }: OverlayRootProps) {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [send] = useState(() => (command: LabCommand) => sendCommand(events, command));

  useEffect(() => {
    const registration = events.listen(labStateEvent, (event) => setSnapshot(event.payload as Snapshot));
    // Announced only once the listener exists, so the answer cannot arrive before it.
    registration.then(() => send({ type: "overlay-ready" }), (err: unknown) => console.error("[layer]", err));
    return () => {
      registration.then((unlisten) => unlisten(), ignore);
    };
  }, [events, send]);

  const session = snapshot?.session ?? null;
  const wanted = session !== null && snapshot?.overlayVisible === true;
  useEffect(() => {
    if (wanted) void overlay.showLayerWindow();
    else void overlay.hideLayerWindow();
  }, [wanted, overlay]);

  if (!snapshot || !session) return null;
  return <PresenterLayer key={session.id} snapshot={snapshot} session={session} send={send} native={native} />;
}

/** Root of the overlay window. */
export default function OverlayApp() {
  const [overlay] = useState(pageOverlayWindow);
  return <OverlayRoot events={pageEvents} overlay={overlay} />;
}

export { OverlayApp };
