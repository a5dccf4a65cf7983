// The report mail: a short note in plain text and HTML, and the class report's PDF attached, built
// by the same code that the desktop uses to save it.
import { buildReportPdf, formatReportDate, formatReportTime, reportFileName } from "../../web/report/buildReportPdf";
import type { QuestionRow, SessionRow } from "../../web/lib/types";
import { formatCode } from "../../web/lib/vocabulary";

export interface ReportMail {
  subject: string;
  text: string;
  html: string;
  filename: string;
  pdf: Uint8Array;
}

const htmlEntities: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => htmlEntities[ch]);
}

/** One line of header text: control characters (line breaks above all) become blanks. */
export function headerText(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\u0000-\u001f\u007f\u2028\u2029]+/g, " ").trim();
}

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function composeReportMail(session: SessionRow, questions: readonly QuestionRow[], timeZone: string): ReportMail {
  const options = { timeZone };
  const code = formatCode(session.code);
  const date = formatReportDate(session.created_at, options);
  let times = formatReportTime(session.created_at, options);
  if (session.closed_at) times += ` – ${formatReportTime(session.closed_at, options)}`;
  const listed = questions.filter((q) => q.status !== "hidden");
  const answered = listed.filter((q) => q.status === "answered").length;
  const votes = listed.reduce((sum, q) => sum + q.votes_count, 0);
  const hidden = questions.length - listed.length;
  const title = session.title ? headerText(session.title) : "";

  const totals = [
    count(listed.length, "question", "questions"),
    `${answered} answered`,
    count(votes, "vote", "votes"),
    ...(hidden > 0 ? [`${hidden} hidden`] : []),
  ].join(", ");
  const name = title ? `${title} (code ${code})` : `Code ${code}`;
  const text = [
    "Hello,",
    "",
    "the report of your class is attached as a PDF.",
    "",
    `${name}`,
    `${date}, ${times} (${timeZone})`,
    `${totals}`,
    "",
    "Sent by Tavrolin.",
    "",
  ].join("\n");
  const html = `<!doctype html><html><body style="font-family:system-ui,-apple-system,'Segoe UI',Roboto,Arial,sans-serif;color:#0f172a">
<p>Hello,</p>
<p>the report of your class is attached as a PDF.</p>
<p><b>${escapeHtml(name)}</b><br>${escapeHtml(`${date}, ${times} (${timeZone})`)}<br>${escapeHtml(totals)}</p>
<p style="color:#64748b">Sent by Tavrolin.</p>
</body></html>`;
  return {
    subject: headerText(`Class report ${code}, ${date}`),
    text,
    html,
    filename: `${reportFileName(session, options)}.pdf`,
    pdf: buildReportPdf(session, questions, options),
  };
}
