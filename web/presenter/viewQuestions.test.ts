import { describe, expect, it } from "vitest";
import type { QuestionRow } from "../lib/types";
import { pollPercentages, pollWinners } from "./pollMath";
import { question } from "./testing/snapshots";
import { presenterScale } from "./usePresenterScale";
import {
  answeredQuestions,
  hasReactions,
  openQuestions,
  sameCounts,
  summariseReactions,
  toViewQuestions,
} from "./viewQuestions";

describe("toViewQuestions", () => {
  it("drops hidden rows, keeps the order and counts any other status as open", () => {
    const rows: QuestionRow[] = [
      question("a", { status: "answered", answered_at: "2026-03-02T08:10:00.000Z" }),
      question("b", { status: "hidden" }),
      question("c", { status: "weird" as QuestionRow["status"] }),
      question("d", { status: "answered", answered_at: "" }),
    ];
    const views = toViewQuestions(rows);
    expect(views.map((v) => [v.text, v.status])).toEqual([
      ["a", "answered"],
      ["c", "open"],
      ["d", "answered"],
    ]);
    expect(views[0].answeredAt).toBe(Date.parse("2026-03-02T08:10:00.000Z"));
    expect("answeredAt" in views[2]).toBe(false);
    expect(views[0].createdAt).toBe(Date.parse(rows[0].created_at));
  });

  it("keeps unchanged records, and the whole list when nothing changed, across JSON copies", () => {
    const rows = [question("one"), question("two", { votes_count: 1 })];
    const first = toViewQuestions(rows);
    const copy = JSON.parse(JSON.stringify(rows)) as QuestionRow[];
    expect(toViewQuestions(copy, first)).toBe(first);

    copy[1] = { ...copy[1], votes_count: 2 };
    const second = toViewQuestions(copy, first);
    expect(second).not.toBe(first);
    expect(second[0]).toBe(first[0]);
    expect(second[1]).not.toBe(first[1]);
    expect(second[1].votes).toBe(2);

    // A row that disappears gives a new, shorter list.
    expect(toViewQuestions(copy.slice(0, 1), second)).toEqual([second[0]]);
  });
});

describe("derived lists", () => {
  it("sorts open questions oldest first and answered ones latest answer first, unanswered time last", () => {
    const views = toViewQuestions([
      question("late", { minute: 9 }),
      question("early", { minute: 1 }),
      question("same-a", { minute: 5 }),
      question("same-b", { minute: 5 }),
      question("no-time", { status: "answered" }),
      question("ans-old", { status: "answered", answered_at: "2026-03-02T08:20:00.000Z" }),
      question("ans-new", { status: "answered", answered_at: "2026-03-02T08:40:00.000Z" }),
    ]);
    expect(openQuestions(views).map((v) => v.text)).toEqual(["early", "same-a", "same-b", "late"]);
    expect(answeredQuestions(views).map((v) => v.text)).toEqual(["ans-new", "ans-old", "no-time"]);
  });
});

describe("reactions", () => {
  it.each([
    { counts: { like: 2, love: 2, laugh: 5, think: 1 }, emoji: "\u{1F602}\u{1F44D}\u2764\uFE0F", total: 10 },
    { counts: { wow: 1 }, emoji: "\u{1F62E}", total: 1 },
    { counts: { like: 0, love: 3 }, emoji: "\u2764\uFE0F", total: 3 },
  ])("summarises $counts", ({ counts, emoji, total }) => {
    const summary = summariseReactions(counts);
    expect(summary?.emoji).toBe(emoji);
    expect(summary?.total).toBe(total);
    expect(hasReactions(counts)).toBe(true);
  });

  it("lists every entry in the label, highest first", () => {
    expect(summariseReactions({ like: 1, think: 4 })?.label).toBe("Reactions: \u{1F914} 4, \u{1F44D} 1");
  });

  it.each([undefined, null, {}, { like: 0, love: 0 }])("shows nothing for %j", (counts) => {
    expect(summariseReactions(counts)).toBeNull();
    expect(hasReactions(counts)).toBe(false);
  });

  it("compares counts by value and key order", () => {
    expect(sameCounts({ like: 1 }, { like: 1 })).toBe(true);
    expect(sameCounts(undefined, {})).toBe(true);
    expect(sameCounts({ like: 1 }, { like: 2 })).toBe(false);
    expect(sameCounts({ like: 1, love: 1 }, { love: 1, like: 1 })).toBe(false);
  });
});

describe("presenterScale", () => {
  it.each([
    [1920, 1080, 0.8],
    [1280, 800, 0.8],
    [1024, 768, 0.674],
    [800, 600, 0.521],
    [600, 400, 0.45],
  ])("%i by %i gives %f", (w, h, scale) => {
    expect(presenterScale(w, h)).toBeCloseTo(scale, 3);
  });
});

describe("poll percentages and winners", () => {
  it.each([
    { counts: [0, 0], total: 0, want: [0, 0] },
    { counts: [1, 7], total: 8, want: [13, 88] },
    { counts: [1, 1, 1], total: 3, want: [33, 33, 33] },
    { counts: [57, 143], total: 200, want: [29, 72] }, // 28.5 is a half and rounds up
    { counts: [2], total: 2, want: [100, 0] }, // fewer counts than answers
  ])("counts $counts of $total give $want", ({ counts, total, want }) => {
    const options = want.map((_, i) => `o${i}`);
    expect(pollPercentages({ options, counts, total })).toEqual(want);
  });

  it.each([
    { status: "closed", counts: [2, 2, 1], want: [true, true, false] },
    { status: "closed", counts: [0, 0, 0], want: [false, false, false] },
    { status: "open", counts: [5, 1, 0], want: [false, false, false] },
    { status: "closed", counts: [0, 4], want: [false, true, false] },
  ] as const)("a $status poll with $counts marks $want", ({ status, counts, want }) => {
    expect(pollWinners({ status, counts: [...counts], options: ["a", "b", "c"] })).toEqual(want);
  });
});
