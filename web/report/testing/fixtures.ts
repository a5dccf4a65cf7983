import type { QuestionRow, SessionRow } from "../../lib/types";

export function session(overrides: Partial<SessionRow> = {}): SessionRow {
  return {
    id: "5e55-0001",
    code: "ABCDEF",
    title: null,
    status: "closed",
    created_at: "2025-03-03T14:05:00Z",
    closed_at: "2025-03-03T14:50:00Z",
    expires_at: "2025-04-02T14:05:00Z",
    ...overrides,
  };
}

let next = 0;

export function question(overrides: Partial<QuestionRow> = {}): QuestionRow {
  next++;
  return {
    id: `q-${next}`,
    session_id: "5e55-0001",
    body: `Question ${next}`,
    status: "active",
    votes_count: 0,
    created_at: "2025-03-03T14:10:00Z",
    answered_at: null,
    ...overrides,
  };
}

/** The n-th minute after the class began, as the backend writes times. */
export function minute(n: number): string {
  return new Date(Date.UTC(2025, 2, 3, 14, 5 + n)).toISOString();
}
