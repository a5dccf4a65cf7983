// Reading a report e-mail request: the body's three fields and the recipients typed by the teacher.

export const maxRecipients = 3;
/** The request is three short texts; anything much larger is not one of ours. */
export const maxBodyBytes = 4096;

export type RequestRefusal = "invalid_request" | "invalid_email" | "too_many_recipients";

export interface ReportRequest {
  sessionId: string;
  recipients: string[];
  timeZone: string;
}

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
// A plain address: a local part without blanks, quotes, brackets or separators, and a host of
// dot-separated labels. Deliberately narrower than the mail standards: no quoted local parts, no
// comments, no address literals, and never a control character that could end a header line.
const localPart = /^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]{1,64}$/;
const label = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;

export function isValidAddress(address: string): boolean {
  if (address.length > 254) return false;
  const at = address.lastIndexOf("@");
  if (at <= 0 || at !== address.indexOf("@")) return false;
  const local = address.slice(0, at);
  const host = address.slice(at + 1).split(".");
  if (!localPart.test(local) || local.startsWith(".") || local.endsWith(".") || local.includes("..")) return false;
  return host.length >= 2 && host.every((part) => label.test(part)) && /[A-Za-z]/.test(host[host.length - 1]);
}

/** The addresses of the `to` text: split at commas, trimmed, empty ones dropped, each checked. */
export function parseRecipients(to: string): string[] | RequestRefusal {
  const parts = to.split(",").map((part) => part.trim()).filter((part) => part !== "");
  if (parts.length === 0) return "invalid_email";
  if (parts.length > maxRecipients) return "too_many_recipients";
  if (!parts.every(isValidAddress)) return "invalid_email";
  const seen = new Set<string>();
  return parts.filter((address) => {
    const key = address.toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function isKnownTimeZone(zone: string): boolean {
  if (zone === "" || zone.length > 64) return false;
  try {
    new Intl.DateTimeFormat("en", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

export function parseReportRequest(body: string): ReportRequest | RequestRefusal {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return "invalid_request";
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return "invalid_request";
  const { sessionId, to, timeZone } = parsed as Record<string, unknown>;
  if (typeof sessionId !== "string" || !uuidPattern.test(sessionId)) return "invalid_request";
  if (typeof to !== "string") return "invalid_email";
  const recipients = parseRecipients(to);
  if (typeof recipients === "string") return recipients;
  // The teacher's machine names its zone; one this server does not know falls back to UTC rather
  // than costing the teacher the mail.
  const zone = typeof timeZone === "string" && isKnownTimeZone(timeZone) ? timeZone : "UTC";
  return { sessionId: sessionId.toLowerCase(), recipients, timeZone: zone };
}

/** The bearer token of an Authorization header, or null. */
export function bearerToken(header: string | undefined): string | null {
  const match = /^Bearer ([A-Za-z0-9._~+/=-]+)$/.exec(header ?? "");
  return match ? match[1] : null;
}
