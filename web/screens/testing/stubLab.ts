// A controller object for the screens' render tests: a snapshot to taste and recorded calls.

import { vi } from "vitest";
import type { Lab, Snapshot } from "../../lab/labTypes";
import type { PollRow, QuestionRow, SessionRow } from "../../lib/types";

export const studentSite = "https://students.example.org";

export function sessionRow(id: string, extra: Partial<SessionRow> = {}): SessionRow {
  return {
    id,
    code: "ABC123",
    title: null,
    status: "active",
    created_at: "2026-03-05T08:05:00Z",
    closed_at: null,
    expires_at: "2026-03-05T14:05:00Z",
    ...extra,
  };
}

export function questionRow(id: string, status: QuestionRow["status"] = "active", extra: Partial<QuestionRow> = {}): QuestionRow {
  return {
    id,
    session_id: "s1",
    body: `question ${id}`,
    status,
    votes_count: 0,
    created_at: "2026-03-05T08:10:00Z",
    answered_at: status === "answered" ? "2026-03-05T08:20:00Z" : null,
    ...extra,
  };
}

export function pollRow(extra: Partial<PollRow> = {}): PollRow {
  return { id: "p1", status: "open", question: "Clear so far?", options: ["Yes", "No"], counts: [0, 0], total: 0, ...extra };
}

export function snapshotOf(extra: Partial<Snapshot> = {}): Snapshot {
  return {
    session: null,
    questions: [],
    realtimeStatus: "live",
    error: null,
    theme: "dark",
    overlayVisible: true,
    studentWebUrl: studentSite,
    remote: { url: null, creating: false, error: null, last: null },
    poll: { poll: null, busy: false, error: null },
    reactions: {},
    ...extra,
  };
}

export function stubLab(snapshot: Partial<Snapshot> = {}, members: Partial<Lab> = {}): Lab {
  return {
    authFailed: false,
    signInAgain: vi.fn(async () => true),
    snapshot: snapshotOf(snapshot),
    dispatch: vi.fn(),
    startClass: vi.fn(async () => undefined),
    endSession: vi.fn(async () => true),
    setTheme: vi.fn(),
    showOverlay: vi.fn(),
    ended: null,
    dismissEnded: vi.fn(),
    loadPastClasses: vi.fn(async () => []),
    loadQuestions: vi.fn(async () => []),
    dismissError: vi.fn(),
    createPoll: vi.fn(async () => true),
    closePoll: vi.fn(async () => undefined),
    ...members,
  };
}
