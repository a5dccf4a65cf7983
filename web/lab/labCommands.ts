// The command switch: what a lab command from the overlay window (or from `dispatch`) does. No
// command is answered; its outcome reaches the sender through later snapshots.

export interface LabOperations {
  /** True inside the desktop shell; "overlay-ready" and "end-and-quit" need its second window. */
  native: boolean;
  sendSnapshotToOverlay: () => void;
  createRemote: () => void;
  setQuestionStatus: (id: unknown, status: unknown) => void;
  endSession: () => Promise<boolean>;
  /** Whether the window shows a class right now (read when an answer arrives, not when it was asked). */
  classShown: () => boolean;
  quitApp: () => void;
  dismissError: () => void;
  createPoll: (question: unknown, options: unknown) => void;
  closePoll: () => void;
}

/** Commands arrive from another window as JSON; anything that is not a known command is ignored. */
export function runLabCommand(command: unknown, ops: LabOperations): void {
  if (typeof command !== "object" || command === null) return;
  const fields = command as Record<string, unknown>;
  switch (fields.type) {
    case "overlay-ready":
      if (ops.native) ops.sendSnapshotToOverlay();
      return;
    case "create-remote":
      ops.createRemote();
      return;
    case "set-status":
      ops.setQuestionStatus(fields.id, fields.status);
      return;
    case "end-session":
      void ops.endSession();
      return;
    case "end-and-quit":
      if (!ops.native) return;
      void ops.endSession().then((ended) => {
        // A class started while the end was on its way (after the backend's own close arrived) is
        // the teacher's current class: a late end answer does not quit from under it.
        if (ended && !ops.classShown()) ops.quitApp();
      });
      return;
    case "dismiss-error":
      ops.dismissError();
      return;
    case "create-poll":
      ops.createPoll(fields.question, fields.options);
      return;
    case "close-poll":
      ops.closePoll();
      return;
    default:
      return;
  }
}
