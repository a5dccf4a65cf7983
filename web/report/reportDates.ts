// Dates and times of the report and its file name. In the page they follow the machine's time
// zone; the mail service in Node passes the teacher's zone explicitly.

import { formatCode } from "../lib/vocabulary";

export interface ReportTimeOptions {
  /** An IANA zone name; the machine's own zone when left out. */
  timeZone?: string;
}

type FormatKind = "date" | "time" | "stamp";

const formatOptions: Record<FormatKind, Intl.DateTimeFormatOptions> = {
  date: { weekday: "long", day: "numeric", month: "long", year: "numeric" },
  time: { hour: "2-digit", minute: "2-digit", hourCycle: "h23" },
  stamp: { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23" },
};

// Building a formatter costs far more than using one, and a long report formats a time per row.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(kind: FormatKind, timeZone: string | undefined): Intl.DateTimeFormat {
  const key = `${kind}|${timeZone ?? ""}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat("en-GB", { ...formatOptions[kind], timeZone });
    formatters.set(key, found);
  }
  return found;
}

/** The long date, e.g. Monday 3 March 2025 (punctuation as the locale data has it). */
export function formatReportDate(iso: string, options: ReportTimeOptions = {}): string {
  return formatter("date", options.timeZone).format(new Date(iso));
}

/** The clock time on the 24-hour clock, e.g. 09:05. */
export function formatReportTime(iso: string, options: ReportTimeOptions = {}): string {
  return formatter("time", options.timeZone).format(new Date(iso));
}

/** The report's file name without extension, e.g. Tavrolin report 2025-03-03 14.05 ABC-DEF. */
export function reportFileName(session: { code: string; created_at: string }, options: ReportTimeOptions = {}): string {
  const parts = formatter("stamp", options.timeZone).formatToParts(new Date(session.created_at));
  const part = (type: Intl.DateTimeFormatPartTypes) => parts.find((p) => p.type === type)?.value ?? "";
  const stamp = `${part("year")}-${part("month")}-${part("day")} ${part("hour")}.${part("minute")}`;
  return `Tavrolin report ${stamp} ${formatCode(session.code)}`;
}
