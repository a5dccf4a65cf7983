// The address of the last report that was mailed, offered again the next time. Storage may be
// missing or refused; that only loses the suggestion.

export const reportEmailStorageKey = "ltpzxbwe-msciqmjlcj.report-email";

export function readReportEmail(): string {
  try {
    return window.localStorage.getItem(reportEmailStorageKey) ?? "";
  } catch {
    return "";
  }
}

export function writeReportEmail(address: string): void {
  try {
    window.localStorage.setItem(reportEmailStorageKey, address);
  } catch {
    // Nothing to do: the mail went out, only the suggestion for next time is lost.
  }
}
