import type { PollRow } from "../lib/types";

export interface PollBar {
  label: string;
  count: number;
  percent: number;
}

export interface PollFigures {
  total: number;
  bars: PollBar[];
}

function countOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/**
 * Each option's share of the poll's total, rounded on its own (halves upward); the shares need not
 * add up to 100.
 */
export function pollFigures(poll: PollRow): PollFigures {
  const total = countOf(poll.total);
  const counts = Array.isArray(poll.counts) ? poll.counts : [];
  const options = Array.isArray(poll.options) ? poll.options : [];
  return {
    total,
    bars: options.map((label, i) => {
      const count = countOf(counts[i]);
      return { label: String(label), count, percent: total === 0 ? 0 : Math.round((count * 100) / total) };
    }),
  };
}
