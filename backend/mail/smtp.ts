// Handing a report mail to the relay.
import nodemailer from "nodemailer";
import type { ReportMail } from "./message";
import type { RelaySettings } from "./settings";

export async function sendThroughRelay(relay: RelaySettings, recipients: string[], mail: ReportMail): Promise<void> {
  const transport = nodemailer.createTransport({
    host: relay.host,
    port: relay.port,
    secure: relay.security === "tls",
    // STARTTLS is required when asked for, never merely attempted: a relay that does not offer it
    // must not get the password or the report in the clear.
    requireTLS: relay.security === "starttls",
    ignoreTLS: relay.security === "none",
    auth: relay.user ? { user: relay.user, pass: relay.password ?? "" } : undefined,
    connectionTimeout: 15_000,
    greetingTimeout: 15_000,
    socketTimeout: 30_000,
    logger: false,
    debug: false,
  });
  try {
    await transport.sendMail({
      from: relay.from,
      to: recipients,
      subject: mail.subject,
      text: mail.text,
      html: mail.html,
      attachments: [{ filename: mail.filename, content: Buffer.from(mail.pdf), contentType: "application/pdf" }],
      disableFileAccess: true,
      disableUrlAccess: true,
    });
  } finally {
    transport.close();
  }
}
