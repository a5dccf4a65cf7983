// The presenter layer's own record of a question, and the lists the panel derives from it.

import type { QuestionRow, ReactionCounts } from "../lib/types";
import { reactionKinds } from "../lib/vocabulary";

export interface ViewQuestion {
  id: string;
  text: string;
  createdAt: number;
  votes: number;
  status: "answered" | "open";
  answeredAt?: number;
}

function toView(row: QuestionRow): ViewQuestion {
  const view: ViewQuestion = {
    id: row.id,
    text: row.body,
    createdAt: Date.parse(row.created_at),
    votes: row.votes_count,
    status: row.status === "answered" ? "answered" : "open",
  };
  if (row.answered_at) view.answeredAt = Date.parse(row.answered_at);
  return view;
}

function sameView(a: ViewQuestion, b: ViewQuestion): boolean {
  return (
    a.id === b.id &&
    a.text === b.text &&
    a.votes === b.votes &&
    a.status === b.status &&
    Object.is(a.createdAt, b.createdAt) &&
    Object.is(a.answeredAt, b.answeredAt)
  );
}

/**
 * Question rows in, ViewQuestions out; hidden rows are dropped, the order is kept.
 *
 * Every snapshot arrives as a fresh copy of the whole list, so `previous` lets a caller keep the
 * records (and the list) that did not change: memoised rows then skip their render.
 */
export function toViewQuestions(rows: readonly QuestionRow[], previous?: readonly ViewQuestion[]): ViewQuestion[] {
  const before = new Map<string, ViewQuestion>();
  if (previous) for (const view of previous) before.set(view.id, view);
  const out: ViewQuestion[] = [];
  let unchanged = previous !== undefined;
  for (const row of rows) {
    if (row.status === "hidden") continue;
    const fresh = toView(row);
    const kept = before.get(fresh.id);
    const view = kept && sameView(kept, fresh) ? kept : fresh;
    if (unchanged && previous![out.length] !== view) unchanged = false;
    out.push(view);
  }
  if (unchanged && previous!.length === out.length) return previous as ViewQuestion[];
  return out;
}

/** Open questions, oldest first; the sort is stable. */
export function openQuestions(views: readonly ViewQuestion[]): ViewQuestion[] {
  return views.filter((q) => q.status === "open").sort((a, b) => a.createdAt - b.createdAt);
}

/** Answered questions, latest answer first; one without an answer time goes last. */
export function answeredQuestions(views: readonly ViewQuestion[]): ViewQuestion[] {
  return views.filter((q) => q.status === "answered").sort((a, b) => (b.answeredAt ?? 0) - (a.answeredAt ?? 0));
}

export const reactionEmoji: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(reactionKinds.map((kind) => [kind.key, kind.emoji])),
);

/** True when any count is above 0. */
export function hasReactions(counts: ReactionCounts | null | undefined): boolean {
  if (!counts) return false;
  return Object.values(counts).some((n) => (n ?? 0) > 0);
}

export interface ReactionSummary {
  /** Emoji of the three largest counts, written together. */
  emoji: string;
  total: number;
  label: string;
}

/** What the reactions badge shows; null when nobody reacted. */
export function summariseReactions(counts: ReactionCounts | null | undefined): ReactionSummary | null {
  if (!counts) return null;
  const entries = Object.entries(counts)
    .map(([key, n]) => [key, n ?? 0] as const)
    .filter(([, n]) => n > 0);
  if (entries.length === 0) return null;
  // Array.prototype.sort is stable, so equal counts keep the order of the keys.
  entries.sort((a, b) => b[1] - a[1]);
  const emojiOf = (key: string) => reactionEmoji[key] ?? "";
  return {
    emoji: entries
      .slice(0, 3)
      .map(([key]) => emojiOf(key))
      .join(""),
    total: entries.reduce((sum, [, n]) => sum + n, 0),
    label: `Reactions: ${entries.map(([key, n]) => `${emojiOf(key)} ${n}`).join(", ")}`,
  };
}

/** Equal when both hold the same counts; lets a row skip its render for a copied map. */
export function sameCounts(a: ReactionCounts | null | undefined, b: ReactionCounts | null | undefined): boolean {
  if (a === b) return true;
  const ka = a ? Object.keys(a) : [];
  const kb = b ? Object.keys(b) : [];
  if (ka.length !== kb.length) return false;
  // Key order decides the badge's order among equal counts, so it has to match too.
  for (let i = 0; i < ka.length; i++) {
    const key = ka[i];
    if (key !== kb[i] || (a as Record<string, unknown>)[key] !== (b as Record<string, unknown>)[key]) return false;
  }
  return true;
}
