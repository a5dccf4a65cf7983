import { describe, expect, it } from "vitest";
import { formatReportDate, formatReportTime, reportFileName } from "./reportDates";

describe("report dates and times", () => {
  it.each([
    // [ISO time, zone, long date, clock time]
    ["2025-03-03T14:05:00Z", "Europe/London", /^Monday,? 3 March 2025$/, "14:05"],
    ["2025-03-03T09:05:00Z", "UTC", /^Monday,? 3 March 2025$/, "09:05"],
    // Midnight is 00, never 24.
    ["2025-03-03T23:00:00Z", "Europe/Berlin", /^Tuesday,? 4 March 2025$/, "00:00"],
    // The zone decides the day as well as the hour.
    ["2025-03-03T23:30:00Z", "Asia/Tokyo", /^Tuesday,? 4 March 2025$/, "08:30"],
    ["2025-03-03T03:30:00Z", "America/Los_Angeles", /^Sunday,? 2 March 2025$/, "19:30"],
    // Summer time.
    ["2025-07-01T12:00:00Z", "Europe/Berlin", /^Tuesday,? 1 July 2025$/, "14:00"],
  ])("%s in %s", (iso, timeZone, date, time) => {
    expect(formatReportDate(iso, { timeZone })).toMatch(date);
    expect(formatReportTime(iso, { timeZone })).toBe(time);
  });

  it("uses the machine's zone when none is given", () => {
    const machine = Intl.DateTimeFormat().resolvedOptions().timeZone;
    const iso = "2025-11-20T22:47:00Z";
    expect(formatReportTime(iso)).toBe(formatReportTime(iso, { timeZone: machine }));
    expect(formatReportDate(iso)).toBe(formatReportDate(iso, { timeZone: machine }));
  });
});

describe("reportFileName", () => {
  it.each([
    ["ABCDEF", "2025-03-03T14:05:00Z", "UTC", "Tavrolin report 2025-03-03 14.05 ABC-DEF"],
    ["ABCDE", "2025-03-03T14:05:00Z", "UTC", "Tavrolin report 2025-03-03 14.05 ABCDE"],
    ["ABCDEFG", "2025-03-03T14:05:00Z", "UTC", "Tavrolin report 2025-03-03 14.05 ABCDEFG"],
    ["XYZ123", "2025-12-31T23:30:00Z", "Europe/Berlin", "Tavrolin report 2026-01-01 00.30 XYZ-123"],
    ["XYZ123", "2025-01-01T03:04:00Z", "America/New_York", "Tavrolin report 2024-12-31 22.04 XYZ-123"],
  ])("code %s at %s in %s", (code, created_at, timeZone, expected) => {
    expect(reportFileName({ code, created_at }, { timeZone })).toBe(expected);
  });
});
