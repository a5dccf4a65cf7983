// Handing a report mail to the relay.
import { connect, type Socket } from "node:net";
import nodemailer from "nodemailer";
import type { ReportMail } from "./message";
import type { RelaySettings } from "./settings";

const connectionTimeoutMs = 15_000;

/**
 * The relay's connection, opened here instead of inside nodemailer so that a send can be cut off
 * mid-way: `stop` ends it, and a message whose end never reached the relay is not delivered.
 */
function relayConnection(relay: RelaySettings) {
  let socket: Socket | null = null;
  return {
    open(_options: unknown, callback: (err: Error | null, socketOptions?: { connection: Socket }) => void) {
      const opened = connect({ host: relay.host, port: relay.port });
      socket = opened;
      let answered = false;
      const answer = (err: Error | null) => {
        if (answered) return;
        answered = true;
        clearTimeout(timer);
        if (err) callback(err);
        else callback(null, { connection: opened });
      };
      const timer = setTimeout(() => opened.destroy(new Error("Connection timeout")), connectionTimeoutMs);
      opened.once("connect", () => answer(null));
      // Stays attached after the hand-over: an error nodemailer reports itself is no concern of this one.
      opened.on("error", (err) => answer(err));
    },
    stop(reason: string) {
      socket?.destroy(new Error(reason));
    },
  };
}

/** Sends the mail, or fails; once `signal` aborts, whatever is still being said to the relay is cut off. */
export async function sendThroughRelay(relay: RelaySettings, recipients: string[], mail: ReportMail, signal: AbortSignal): Promise<void> {
  signal.throwIfAborted();
  const connection = relayConnection(relay);
  const stop = () => connection.stop("the send was stopped: its time ran out or the request was given up");
  signal.addEventListener("abort", stop, { once: true });
  const transport = nodemailer.createTransport({
    host: relay.host,
    port: relay.port,
    secure: relay.security === "tls",
    // STARTTLS is required when asked for, never merely attempted: a relay that does not offer it
    // must not get the password or the report in the clear.
    requireTLS: relay.security === "starttls",
    ignoreTLS: relay.security === "none",
    auth: relay.user ? { user: relay.user, pass: relay.password ?? "" } : undefined,
    getSocket: connection.open,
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
    signal.removeEventListener("abort", stop);
    transport.close();
  }
}
