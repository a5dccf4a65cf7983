// Inside the desktop shell the overlay window only renders: it gets every snapshot as "lab:state"
// and sends the teacher's actions back as "lab:command". The shortcut arrives as "toggle-chat".

import { useEffect, useRef } from "react";
import { labCommandEvent, labStateEvent } from "../lib/vocabulary";
import type { Snapshot } from "./labTypes";
import type { ShellPort } from "./shellPort";

export const overlayLabel = "overlay";
export const toggleChatEvent = "toggle-chat";

const ignore = () => undefined;

/** Sends a snapshot to the overlay window without waiting; a lost one is replaced by the next. */
export function emitSnapshot(shell: ShellPort, snapshot: Snapshot): void {
  try {
    shell.emitTo(overlayLabel, labStateEvent, snapshot).catch(ignore);
  } catch {
    // The next render emits again.
  }
}

export function useOverlayMirror(
  shell: ShellPort,
  snapshot: Snapshot,
  onCommand: (command: unknown) => void,
  onToggleChat: () => void,
): void {
  // The listeners are registered once; they call whatever the latest render handed in.
  const onCommandRef = useRef(onCommand);
  onCommandRef.current = onCommand;
  const onToggleChatRef = useRef(onToggleChat);
  onToggleChatRef.current = onToggleChat;

  useEffect(() => {
    if (shell.native) emitSnapshot(shell, snapshot);
  }, [shell, snapshot]);

  useEffect(() => {
    if (!shell.native) return;
    const registrations = [
      shell.listen(labCommandEvent, (event) => onCommandRef.current(event.payload)),
      shell.listen(toggleChatEvent, () => onToggleChatRef.current()),
    ];
    for (const registration of registrations) registration.catch(ignore);
    return () => {
      // A listener still being registered is removed as soon as its registration completes.
      for (const registration of registrations) registration.then((unlisten) => unlisten(), ignore);
    };
  }, [shell]);
}
