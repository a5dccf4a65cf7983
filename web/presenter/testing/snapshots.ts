// Snapshots as the control window sends them, for the presenter's tests and screenshots.

import type { PollRow, QuestionRow, SessionRow } from "../../lib/types";
import type { Snapshot } from "../../lab/labTypes";

export const session: SessionRow = {
  id: "s-1",
  code: "ABC123",
  title: null,
  status: "active",
  created_at: "2026-03-02T08:00:00.000Z",
  closed_at: null,
  expires_at: "2026-03-02T20:00:00.000Z",
};

let serial = 0;

/** A question row; `minute` places it that many minutes after 08:00 UTC. */
export function question(body: string, extra: Partial<QuestionRow> & { minute?: number } = {}): QuestionRow {
  const { minute = serial, ...rest } = extra;
  serial += 1;
  const created = new Date(Date.UTC(2026, 2, 2, 8, 0, 0) + minute * 60_000).toISOString();
  return {
    id: `q-${serial}`,
    session_id: session.id,
    body,
    status: "active",
    votes_count: 0,
    created_at: created,
    answered_at: null,
    ...rest,
  };
}

export function poll(extra: Partial<PollRow> = {}): PollRow {
  return {
    id: "p-1",
    status: "open",
    question: "Which topic next?",
    options: ["Fractions", "Decimals", "Percentages"],
    counts: [3, 5, 0],
    total: 8,
    ...extra,
  };
}

export function snapshot(extra: Partial<Snapshot> = {}): Snapshot {
  return {
    session,
    questions: [],
    realtimeStatus: "live",
    error: null,
    theme: "dark",
    overlayVisible: true,
    studentWebUrl: "https://students.example.test",
    remote: { url: null, creating: false, error: null, last: null },
    poll: { poll: null, busy: false, error: null },
    reactions: {},
    ...extra,
  };
}

/** What the other window receives: a JSON copy, so nothing is shared with the previous one. */
export function overTheBridge(value: Snapshot): Snapshot {
  return JSON.parse(JSON.stringify(value)) as Snapshot;
}
