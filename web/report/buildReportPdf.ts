// The class report: A4 pages drawn with the standard PDF fonts only, so the same code runs in the
// page and in the mail service under Node. Geometry is in millimetres from the top left corner.

import { jsPDF } from "jspdf";
import { formatCode } from "../lib/vocabulary";
import type { QuestionRow, SessionRow } from "../lib/types";
import { pdfSafeText } from "./pdfSafeText";
import { formatReportDate, formatReportTime, type ReportTimeOptions } from "./reportDates";

export { pdfSafeText } from "./pdfSafeText";
export { formatReportDate, formatReportTime, reportFileName, type ReportTimeOptions } from "./reportDates";

type Rgb = readonly [number, number, number];

const accent: Rgb = [91, 95, 232];
const ink: Rgb = [15, 23, 42];
const muted: Rgb = [100, 116, 139];
const rule: Rgb = [226, 232, 240];
const green: Rgb = [21, 128, 61];
const cardFill: Rgb = [248, 250, 252];

const left = 18;
const right = 192;
const bodyX = 27;
const votesX = 148;
const statusX = 162;
const timeX = 181;
const bodyWidth = 117;
const lineStep = 5;
const rowPadding = 4.5;
const pageBottom = 275;
const continuationTop = 20;
const footerY = 287;
const bodySize = 10.5;

const columns: ReadonlyArray<readonly [string, number]> = [
  ["#", left],
  ["QUESTION", bodyX],
  ["VOTES", votesX],
  ["STATUS", statusX],
  ["TIME", timeX],
];

/** Most voted first; equal votes earliest first; equal in both keeps the order given. */
export function reportOrder(questions: readonly QuestionRow[]): QuestionRow[] {
  return questions
    .filter((q) => q.status !== "hidden")
    .sort((a, b) => {
      if (a.votes_count !== b.votes_count) return b.votes_count - a.votes_count;
      if (a.created_at === b.created_at) return 0;
      return a.created_at < b.created_at ? -1 : 1;
    });
}

function dateLine(session: SessionRow, options: ReportTimeOptions): string {
  let line = `${formatReportDate(session.created_at, options)}, ${formatReportTime(session.created_at, options)}`;
  if (session.closed_at) line += ` - ${formatReportTime(session.closed_at, options)}`;
  return `${line}   |   Code ${formatCode(session.code)}`;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

class ReportDrawer {
  readonly doc = new jsPDF({ unit: "mm", format: "a4" });

  font(family: "helvetica" | "times", style: "normal" | "bold" | "italic", size: number, color: Rgb): void {
    this.doc.setFont(family, style);
    this.doc.setFontSize(size);
    this.doc.setTextColor(color[0], color[1], color[2]);
  }

  ruleAt(y: number): void {
    this.doc.setDrawColor(rule[0], rule[1], rule[2]);
    this.doc.line(left, y, right, y);
  }

  /** Column headers with their rule below; answers the y of that rule. */
  columnHeaders(baseline: number): number {
    this.font("helvetica", "bold", 8.5, muted);
    for (const [label, x] of columns) this.doc.text(label, x, baseline);
    this.ruleAt(baseline + 2.5);
    return baseline + 2.5;
  }

  /** A new page whose table starts at the top with the headers again; answers the new y. */
  continuationPage(): number {
    this.doc.addPage();
    return this.columnHeaders(continuationTop + 4);
  }

  card(k: number, top: number, value: number, label: string): void {
    const x = left + 44.5 * k;
    this.doc.setFillColor(cardFill[0], cardFill[1], cardFill[2]);
    this.doc.setDrawColor(rule[0], rule[1], rule[2]);
    this.doc.roundedRect(x, top, 40.5, 20, 2.5, 2.5, "FD");
    this.font("helvetica", "bold", 17, ink);
    this.doc.text(String(value), x + 5, top + 10);
    this.font("helvetica", "normal", 9, muted);
    this.doc.text(label, x + 5, top + 16);
  }
}

/** The PDF of one class: totals, every question the teacher did not hide, and a footer per page. */
export function buildReportPdf(
  session: SessionRow,
  questions: readonly QuestionRow[],
  options: ReportTimeOptions = {},
): Uint8Array {
  const d = new ReportDrawer();
  const doc = d.doc;

  const listed = reportOrder(questions);
  const hidden = questions.length - listed.length;
  const answered = listed.filter((q) => q.status === "answered").length;
  const votes = listed.reduce((sum, q) => sum + q.votes_count, 0);
  const hasTitle = session.title !== null && session.title !== "";
  const top = hasTitle ? 54 : 50;

  doc.setFillColor(accent[0], accent[1], accent[2]);
  doc.rect(0, 0, 210, 6, "F");
  d.font("helvetica", "bold", 11, accent);
  doc.text("Tavrolin", left, 20);
  d.font("times", "bold", 26, ink);
  doc.text("Class report", left, 33);
  d.font("helvetica", "normal", 10.5, muted);
  doc.text(pdfSafeText(dateLine(session, options)), left, 41);
  // The layout has room for one title line; a line feed would draw over the cards.
  if (hasTitle) doc.text(pdfSafeText(session.title!).replace(/\n/g, " "), left, 47);

  d.card(0, top, listed.length, plural(listed.length, "question", "questions"));
  d.card(1, top, answered, "answered");
  d.card(2, top, listed.length - answered, "still open");
  d.card(3, top, votes, plural(votes, "vote", "votes"));

  d.font("helvetica", "bold", 12, ink);
  doc.text("Questions, most voted first", left, top + 30);
  let y = d.columnHeaders(top + 37);

  if (listed.length === 0) {
    d.font("helvetica", "italic", 10.5, muted);
    y += 10;
    doc.text("No questions in this class.", left, y);
  }

  listed.forEach((q, index) => {
    d.font("helvetica", "normal", bodySize, ink);
    const lines: string[] = doc.splitTextToSize(pdfSafeText(q.body), bodyWidth);
    if (lines.length === 0) lines.push("");
    if (y + lineStep * lines.length + rowPadding > pageBottom) y = d.continuationPage();

    // A row taller than a whole page goes on over as many pages as it needs, its number, votes,
    // status and time on the first of them only, so that none of its text is lost.
    let rest = lines;
    let first = true;
    while (rest.length > 0) {
      if (!first) y = d.continuationPage();
      const room = Math.max(1, Math.floor((pageBottom - rowPadding - y) / lineStep));
      const part = rest.slice(0, room);
      rest = rest.slice(part.length);
      const baseline = y + 6;
      if (first) {
        d.font("helvetica", "normal", bodySize, muted);
        doc.text(String(index + 1), left, baseline);
        d.font("helvetica", "bold", bodySize, ink);
        doc.text(String(q.votes_count), votesX, baseline);
        const isAnswered = q.status === "answered";
        d.font("helvetica", "normal", bodySize, isAnswered ? green : accent);
        doc.text(isAnswered ? "Answered" : "Open", statusX, baseline);
        d.font("helvetica", "normal", bodySize, muted);
        doc.text(formatReportTime(q.created_at, options), timeX, baseline);
      }
      d.font("helvetica", "normal", bodySize, ink);
      doc.text(part, bodyX, baseline);
      y += lineStep * part.length + rowPadding;
      if (rest.length === 0) d.ruleAt(y);
      first = false;
    }
  });

  if (hidden > 0) {
    d.font("helvetica", "italic", 9.5, muted);
    doc.text(
      `${hidden} ${plural(hidden, "question was", "questions were")} hidden by the teacher and ` +
        `${plural(hidden, "is", "are")} not listed.`,
      left,
      y + 8,
    );
  }

  const pages = doc.getNumberOfPages();
  for (let n = 1; n <= pages; n++) {
    doc.setPage(n);
    d.font("helvetica", "normal", 8.5, muted);
    doc.text("Anonymous questions from Tavrolin Rozirozora. Students are not identified.", left, footerY);
    doc.text(`Page ${n} of ${pages}`, right, footerY, { align: "right" });
  }

  return new Uint8Array(doc.output("arraybuffer"));
}
