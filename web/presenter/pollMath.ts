import type { PollRow } from "../lib/types";

/** Each answer's share of the votes, rounded by itself (so the shares need not add up to 100). */
export function pollPercentages(poll: Pick<PollRow, "options" | "counts" | "total">): number[] {
  const total = Number(poll.total) || 0;
  return poll.options.map((_, i) => {
    const n = Number(poll.counts?.[i]) || 0;
    // n * 100 / total is exact whenever the share is exactly a half, so halves round up as they should.
    return total === 0 ? 0 : Math.round((n * 100) / total);
  });
}

/** Which answers won a closed poll: those with the highest count, when it is above 0. */
export function pollWinners(poll: Pick<PollRow, "options" | "counts" | "status">): boolean[] {
  const counts = poll.counts ?? [];
  const top = Math.max(0, ...counts.map((n) => Number(n) || 0));
  return poll.options.map((_, i) => poll.status === "closed" && top > 0 && (Number(counts[i]) || 0) === top);
}
