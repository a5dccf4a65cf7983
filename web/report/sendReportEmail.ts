// Asking the student web site to mail a class report. The site builds the report itself; the
// request names only the class, the addresses and the zone its times are written in.

import { backendClient, studentWebUrl } from "../lib/backendClient";
import { boundedFetch } from "../lib/boundedFetch";
import type { SessionRow } from "../lib/types";

export const emailErrorMessages: Readonly<Record<string, string>> = Object.freeze({
  invalid_email: "Check the email address.",
  too_many_recipients: "You can send to up to 3 addresses at a time.",
  not_found: "This class is no longer available.",
  rate_limited: "Too many emails in a short time. Try again in a few minutes.",
  not_configured: "Sending by email is not available yet.",
});

export const offlineText = "You are offline. Check the connection and try again.";
export const unreachableText = "Could not reach Tavrolin. Check the connection and try again.";
export const sendFailedText = "Could not send the email. Try again.";

/**
 * How long the form waits for the site. The site itself gives the mail service 60 s and then
 * answers; waiting longer than that means the form only gives up on a site that says nothing.
 */
export const reportMailBoundMs = 75_000;

/** The text for a refusing reply's body; anything unknown (or inherited, like "toString") is generic. */
export function emailErrorText(body: unknown): string {
  const code = body !== null && typeof body === "object" ? (body as { error?: unknown }).error : undefined;
  if (typeof code === "string" && Object.hasOwn(emailErrorMessages, code)) return emailErrorMessages[code];
  return sendFailedText;
}

async function accessToken(): Promise<string | undefined> {
  try {
    const { data } = await backendClient.auth.getSession();
    return data.session?.access_token || undefined;
  } catch {
    return undefined;
  }
}

/** Resolves when the site accepted the request; otherwise rejects with the text to show. */
export async function sendReportEmail(session: Pick<SessionRow, "id">, to: string): Promise<void> {
  const token = await accessToken();
  if (!token) throw new Error(offlineText);

  let reply: Response;
  try {
    reply = await boundedFetch(reportMailBoundMs)(`${studentWebUrl}/api/send-report`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({
        sessionId: session.id,
        to: to.trim(),
        timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
      }),
    });
  } catch {
    throw new Error(unreachableText);
  }
  if (reply.ok) return;

  let body: unknown = {};
  try {
    body = await reply.json();
  } catch {
    // A body that is not JSON says nothing more than the status did.
  }
  throw new Error(emailErrorText(body));
}
