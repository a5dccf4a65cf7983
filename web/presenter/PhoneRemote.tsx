// The presenter's side of the phone remote: the phone button with its one-time tip, the dialog
// with the remote's QR code, and every command the phone sends, carried out on the panel by
// clicking its own buttons.

import { useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { LabCommand, LastRemoteCommand, RemoteState } from "../lab/labTypes";
import type { RemoteCommand } from "../lib/types";
import { PhoneIcon } from "../ui/icons";
import { Qr } from "../ui/Qr";
import { useLayerElements, type AddonHost } from "./addonHost";
import { pauseAutoScroll } from "./AutoScroller";
import { liveListInPlace } from "./QuestionLists";
import { readStored, writeStored } from "./safeStorage";
import { driveSteppedAnimation } from "./steppedAnimation";
import type { ViewQuestion } from "./viewQuestions";
import "./controls.css";

export const remoteHintStorageKey = "ltpzxbwe-msciqmjlcj.remote-hint-seen";
export const openRemoteEvent = "tv-open-remote";

const selectedClass = "tv-remote-selected";
const liveItemsSelector = ".tv-panel .tv-chat.is-live > .tv-msg.is-live";

/** Opens the phone-remote dialog of every mounted presenter layer on the page. */
export function openPhoneRemote(): void {
  window.dispatchEvent(new Event(openRemoteEvent));
}

/** The open questions' ids in the Live list's order: oldest first, ties in the given order. */
export function openOrder(questions: readonly ViewQuestion[]): string[] {
  return questions
    .filter((q) => q.status === "open")
    .sort((a, b) => a.createdAt - b.createdAt)
    .map((q) => q.id);
}

/** The commands after `seq`, oldest first; `recent` may be missing from a hand-made state. */
function commandsAfter(remote: RemoteState, seq: number): LastRemoteCommand[] {
  const known = [...(remote.recent ?? [])];
  if (remote.last && !known.some((c) => c.seq === remote.last?.seq)) known.push(remote.last);
  return known.filter((c) => c.seq > seq).sort((a, b) => a.seq - b.seq);
}

export interface PhoneRemoteProps {
  host: AddonHost;
  questions: readonly ViewQuestion[];
  remote: RemoteState;
  send: (command: LabCommand) => void;
}

export function PhoneRemote({ host, questions, remote, send }: PhoneRemoteProps) {
  const { layer, head } = useLayerElements(host);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [hintShown, setHintShown] = useState(() => readStored(remoteHintStorageKey) !== "1");
  const [hint, setHint] = useState<HTMLDivElement | null>(null);
  useEffect(() => (hint ? driveSteppedAnimation(hint, "tv-remote-hint-bob") : undefined), [hint]);
  const [selected, setSelected] = useState<string | null>(null);
  // Commands that came before the layer mounted belong to an earlier view and never replay.
  const lastSeq = useRef(remote.last?.seq ?? 0);
  const queue = useRef<RemoteCommand[]>([]);
  const [queueTick, setQueueTick] = useState(0);
  const scrollToMark = useRef(false);
  const done = useRef<HTMLButtonElement>(null);

  const order = useMemo(() => openOrder([...questions]), [questions]);
  // Commands of one burst run one after another within an effect; they read these, not a render.
  const orderRef = useRef(order);
  orderRef.current = order;
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  const select = (id: string | null) => {
    selectedRef.current = id;
    scrollToMark.current = true;
    setSelected(id);
  };

  const hideHint = () => {
    setHintShown(false);
    writeStored(remoteHintStorageKey, "1");
  };

  const openDialog = () => {
    setDialogOpen(true);
    hideHint();
  };
  const openDialogRef = useRef(openDialog);
  openDialogRef.current = openDialog;

  useEffect(() => {
    const onOpen = () => openDialogRef.current();
    window.addEventListener(openRemoteEvent, onOpen);
    return () => window.removeEventListener(openRemoteEvent, onOpen);
  }, []);

  // Any command from a phone means the teacher has found the remote.
  useEffect(() => {
    if (remote.last && hintShown) hideHint();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [remote.last, hintShown]);

  useEffect(() => {
    if (!dialogOpen) return;
    done.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setDialogOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [dialogOpen]);

  // A failure is not retried by itself: "Try again" asks again.
  useEffect(() => {
    if (dialogOpen && !remote.url && !remote.creating && !remote.error) send({ type: "create-remote" });
  }, [dialogOpen, remote.url, remote.creating, remote.error, send]);

  useEffect(() => {
    if (selected !== null && !order.includes(selected)) setSelected(null);
  }, [order, selected]);

  // One command per commit: the panel's response to a synthesised click (opening, a tab) is
  // rendered before the next command of the same burst looks at it.
  useEffect(() => {
    if (!layer) return;
    for (const { seq, command } of commandsAfter(remote, lastSeq.current)) {
      lastSeq.current = seq;
      queue.current.push(command);
    }
    const command = queue.current.shift();
    if (command === undefined) return;
    runRemoteCommand(layer, command);
    if (queue.current.length > 0) setQueueTick((tick) => tick + 1);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [remote, layer, queueTick]);

  function runRemoteCommand(root: HTMLElement, command: RemoteCommand) {
    if (command !== "close") pauseAutoScroll(root);
    const panelOpen = () => root.querySelector(".tv-panel:not(.is-closed)") !== null;
    const showLive = () => {
      if (!panelOpen()) {
        root.querySelector<HTMLElement>(".tv-widget")?.click();
        return;
      }
      const liveTab = root.querySelector<HTMLElement>(".tv-panel .tv-tab");
      if (liveTab && !liveTab.classList.contains("is-active")) liveTab.click();
    };
    const ids = orderRef.current;
    const current = selectedRef.current;
    const position = current === null ? -1 : ids.indexOf(current);

    switch (command) {
      case "open":
        showLive();
        return;
      case "close":
        setDialogOpen(false);
        if (panelOpen()) root.querySelector<HTMLElement>(".tv-panel .tv-close")?.click();
        return;
      case "up":
      case "down": {
        showLive();
        if (ids.length === 0) return;
        const up = command === "up";
        if (position < 0) select(up ? ids[ids.length - 1] : ids[0]);
        else select(ids[up ? Math.max(0, position - 1) : Math.min(ids.length - 1, position + 1)]);
        return;
      }
      case "answer": {
        if (position < 0 || !panelOpen()) return;
        const item = root.querySelectorAll<HTMLElement>(liveItemsSelector)[position];
        if (!item) return;
        item.querySelector<HTMLElement>(".tv-msg-action")?.click();
        select(ids[position + 1] ?? ids[position - 1] ?? null);
        return;
      }
    }
  }

  // The mark follows the Live list wherever the panel rebuilds it (a tab switch, a reopened panel).
  useEffect(() => {
    if (!layer) return;
    let frame = 0;
    // A Live list that has just opened scrolls itself to its end in an animation frame, once all
    // its rows are in; brought into view before that, the selected question would be scrolled away
    // again. So it is brought into view in a later frame, once the list is in place. The flag
    // stays set until then, so a mark made again (the list rebuilt, a new snapshot) tries anew.
    const reveal = (item: HTMLElement) => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(function whenInPlace() {
        if (!scrollToMark.current || !item.isConnected) return;
        const list = item.parentElement;
        if (list && !liveListInPlace(list)) {
          frame = requestAnimationFrame(whenInPlace);
          return;
        }
        scrollToMark.current = false;
        item.scrollIntoView?.({ block: "center", behavior: "smooth" });
      });
    };
    const mark = () => {
      const position = selected === null ? -1 : order.indexOf(selected);
      layer.querySelectorAll<HTMLElement>(liveItemsSelector).forEach((item, index) => {
        const isSelected = index === position;
        item.classList.toggle(selectedClass, isSelected);
        if (isSelected && scrollToMark.current) reveal(item);
      });
    };
    mark();
    const observer = new MutationObserver(mark);
    observer.observe(layer, { childList: true, subtree: true });
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      layer.querySelectorAll(`.${selectedClass}`).forEach((item) => item.classList.remove(selectedClass));
    };
  }, [layer, order, selected]);

  if (!layer) return null;

  const headControls = head && (
    <>
      <button
        type="button"
        className="tv-remote-btn"
        title="Phone remote: move between questions from your phone"
        aria-label="Phone remote"
        onClick={openDialog}
      >
        <PhoneIcon width={16} height={18} />
      </button>
      {hintShown && (
        <div className="tv-remote-hint" role="note" ref={setHint}>
          <button type="button" className="tv-remote-hint-text" onClick={openDialog}>
            <b>New:</b> use your phone as a remote
          </button>
          <button type="button" className="tv-remote-hint-close" aria-label="Hide this tip" onClick={hideHint}>
            ×
          </button>
        </div>
      )}
    </>
  );

  const dialog = dialogOpen && (
    <div
      className="tv-scrim"
      onClick={(event) => {
        if (event.target === event.currentTarget) setDialogOpen(false);
      }}
    >
      <div className="tv-dialog tv-remote-dialog" role="dialog" aria-labelledby="tv-remote-title">
        <h2 id="tv-remote-title">Phone remote</h2>
        <p>
          Scan with <b>your</b> phone to move between the questions, mark them answered and open or close the panel
          from anywhere in the room.
        </p>
        <div className="tv-remote-qr">
          {remote.url ? (
            <span className="tv-qr-tile">
              <Qr value={remote.url} size={240} />
            </span>
          ) : (
            <span className="tv-remote-wait">{remote.error ?? "Creating the remote…"}</span>
          )}
        </div>
        <p className="tv-remote-note">
          This code controls your screen: don't leave it visible to the audience. If someone else scanned it, create a
          new one — the old one stops working.
        </p>
        <div className="tv-dialog-actions">
          <button type="button" className="tv-btn" disabled={remote.creating} onClick={() => send({ type: "create-remote" })}>
            {remote.error ? "Try again" : "New code"}
          </button>
          <button type="button" className="tv-btn is-primary" ref={done} onClick={() => setDialogOpen(false)}>
            Done
          </button>
        </div>
      </div>
    </div>
  );

  return (
    <>
      {headControls && createPortal(headControls, head)}
      {dialog && createPortal(dialog, layer)}
    </>
  );
}
