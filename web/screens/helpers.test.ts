import { beforeAll, describe, expect, it } from "vitest";
import { pollFigures } from "./pollFigures";
import { shortcutTipFor } from "./shortcutTip";
import { pollRow } from "./testing/stubLab";

describe("shortcutTipFor", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "Tip: Cmd+Option+A shows or hides the panel during class."],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Tip: Ctrl+Alt+A shows or hides the panel during class."],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Tip: Ctrl+Alt+A shows or hides the panel during class."],
    ["a user agent that says mac in lower case", "Tip: Ctrl+Alt+A shows or hides the panel during class."],
  ])("%s", (userAgent, tip) => {
    expect(shortcutTipFor(userAgent)).toBe(tip);
  });
});

describe("pollFigures", () => {
  it.each([
    ["no votes yet", { options: ["Yes", "No"], counts: [0, 0], total: 0 }, 0, [0, 0]],
    ["thirds each round on their own", { options: ["A", "B", "C"], counts: [1, 1, 1], total: 3 }, 3, [33, 33, 33]],
    ["halves round upward", { options: ["A", "B", "C"], counts: [1, 1, 6], total: 8 }, 8, [13, 13, 75]],
    ["a missing count is 0", { options: ["A", "B", "C"], counts: [2, 2], total: 4 }, 4, [50, 50, 0]],
    ["shares of the total, not of the counts", { options: ["A", "B"], counts: [1, 1], total: 4 }, 4, [25, 25]],
  ])("%s", (_, row, total, percents) => {
    const figures = pollFigures(pollRow(row));
    expect(figures.total).toBe(total);
    expect(figures.bars.map((bar) => bar.percent)).toEqual(percents);
  });

  it("takes a missing total as 0 and gives no share", () => {
    const figures = pollFigures(pollRow({ counts: [3, 1], total: undefined as unknown as number }));
    expect(figures.total).toBe(0);
    expect(figures.bars).toEqual([
      { label: "Yes", count: 3, percent: 0 },
      { label: "No", count: 1, percent: 0 },
    ]);
  });
});

describe("class day and time", () => {
  let formats: typeof import("./classTimes");
  beforeAll(async () => {
    // The formatters take the machine's zone when they are made; give them a zone with summer time.
    process.env.TZ = "Europe/London";
    formats = await import("./classTimes");
  });

  it.each([
    ["2025-03-05T09:05:00Z", "5 Mar 2025", "09:05"],
    ["2025-07-01T23:30:00Z", "2 Jul 2025", "00:30"],
    ["2025-12-31T12:00:00.000+00:00", "31 Dec 2025", "12:00"],
  ])("%s reads %s at %s local time", (iso, day, time) => {
    expect(formats.formatClassDay(iso)).toBe(day);
    expect(formats.formatClassTime(iso)).toBe(time);
  });

  it("shows a time it cannot read as it came instead of failing", () => {
    expect(formats.formatClassDay("not a time")).toBe("not a time");
    expect(formats.formatClassTime("")).toBe("");
  });
});
