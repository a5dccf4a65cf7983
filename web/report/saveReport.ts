// Saving the class report: through the desktop shell into Downloads, or as a download in a browser.

import { invoke, isNativeShell } from "../lib/shell";
import type { QuestionRow, SessionRow } from "../lib/types";
import { buildReportPdf, reportFileName } from "./buildReportPdf";

// Long enough for any browser to have started reading the file before its URL goes away.
const revokeAfterMs = 10_000;

/**
 * Builds and saves the report. Inside the shell it answers the written file's full path; in a
 * browser it starts a download and answers nothing.
 */
export async function saveReport(session: SessionRow, questions: readonly QuestionRow[]): Promise<string | undefined> {
  const bytes = buildReportPdf(session, questions);
  const fileName = reportFileName(session);
  if (isNativeShell) {
    return invoke<string>("save_report", { fileName, bytes: Array.from(bytes) });
  }
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/pdf" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = `${fileName}.pdf`;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), revokeAfterMs);
  return undefined;
}
