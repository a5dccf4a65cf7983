// What the live class model publishes and accepts. The snapshot crosses windows as JSON, so it
// holds plain data only.

import type { PollRow, QuestionRow, ReactionCounts, RealtimeStatus, RemoteCommand, SessionRow, Theme } from "../lib/types";

/** The last phone-remote command; a consumer carries out each new `seq` once. */
export interface LastRemoteCommand {
  seq: number;
  command: RemoteCommand;
}

export interface RemoteState {
  /** The phone-remote link while the class has a token, else null. */
  url: string | null;
  creating: boolean;
  error: string | null;
  last: LastRemoteCommand | null;
  /**
   * The latest accepted commands, oldest first, ending with `last`. Several commands can arrive
   * between two renders (or two mirrored snapshots); a consumer runs every `seq` it has not run.
   * Absent from hand-made snapshots, where `last` alone stands for it.
   */
  recent?: LastRemoteCommand[];
}

export interface PollState {
  poll: PollRow | null;
  busy: boolean;
  error: string | null;
}

/** Reaction counts by question id. */
export type ReactionMap = Record<string, ReactionCounts>;

export interface Snapshot {
  session: SessionRow | null;
  questions: QuestionRow[];
  realtimeStatus: RealtimeStatus;
  error: string | null;
  theme: Theme;
  overlayVisible: boolean;
  studentWebUrl: string;
  remote: RemoteState;
  poll: PollState;
  reactions: ReactionMap;
}

export type LabCommand =
  | { type: "overlay-ready" }
  | { type: "create-remote" }
  | { type: "set-status"; id: string; status: "answered" | "active" }
  | { type: "end-session" }
  | { type: "end-and-quit" }
  | { type: "dismiss-error" }
  | { type: "create-poll"; question: string; options: string[] }
  | { type: "close-poll" };

/** One past class with the counts of its questions that are not hidden. */
export interface PastClassEntry {
  session: SessionRow;
  questions: number;
  answered: number;
  votes: number;
}

export interface Lab {
  authFailed: boolean;
  /** Tries the failed anonymous sign-in once more (on the teacher's click); answers whether it now holds. */
  signInAgain: () => Promise<boolean>;
  snapshot: Snapshot;
  dispatch: (command: LabCommand) => void;
  startClass: () => Promise<string | undefined>;
  endSession: () => Promise<boolean>;
  setTheme: (theme: Theme) => void;
  showOverlay: () => void;
  ended: SessionRow | null;
  dismissEnded: () => void;
  loadPastClasses: () => Promise<PastClassEntry[]>;
  loadQuestions: (sessionId: string) => Promise<QuestionRow[]>;
  dismissError: () => void;
  createPoll: (question: string, options: string[]) => Promise<boolean>;
  closePoll: () => Promise<void>;
}
