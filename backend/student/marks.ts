// What this student did in a class (votes, own reactions, poll answers), remembered on the phone so
// that a reload still shows it. The backend decides what counts; this only drives the buttons.
import type { ReactionKey } from "../../web/lib/types";

export interface Marks {
  votes: string[];
  reactions: Record<string, ReactionKey[]>;
  polls: Record<string, number>;
}

export const emptyMarks: Marks = { votes: [], reactions: {}, polls: {} };

const keyOf = (sessionId: string) => `tv-student.marks.${sessionId}`;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function readMarks(sessionId: string): Marks {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(keyOf(sessionId)) ?? "null");
    if (!isRecord(parsed)) return emptyMarks;
    const votes = Array.isArray(parsed.votes) ? parsed.votes.filter((v): v is string => typeof v === "string") : [];
    const reactions: Record<string, ReactionKey[]> = Object.create(null);
    if (isRecord(parsed.reactions)) {
      for (const [id, keys] of Object.entries(parsed.reactions)) {
        if (Array.isArray(keys)) reactions[id] = keys.filter((k): k is ReactionKey => typeof k === "string");
      }
    }
    const polls: Record<string, number> = Object.create(null);
    if (isRecord(parsed.polls)) {
      for (const [id, index] of Object.entries(parsed.polls)) if (Number.isInteger(index)) polls[id] = index as number;
    }
    return { votes, reactions, polls };
  } catch {
    return emptyMarks;
  }
}

export function writeMarks(sessionId: string, marks: Marks): void {
  try {
    window.localStorage.setItem(keyOf(sessionId), JSON.stringify(marks));
  } catch {
    // A full or blocked storage only costs the memory of the buttons after a reload.
  }
}
