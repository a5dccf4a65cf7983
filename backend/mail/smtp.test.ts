// @vitest-environment node
// The real SMTP client against a loopback relay that speaks just enough SMTP and stalls where a test
// tells it to: a send stopped mid-way ends the connection before the message could be delivered.
import { createServer, type AddressInfo, type Server, type Socket } from "node:net";
import { afterEach, describe, expect, it } from "vitest";
import { composeReportMail } from "./message";
import type { RelaySettings } from "./settings";
import { sendThroughRelay } from "./smtp";

interface Relay {
  port: number;
  commands: string[];
  closed: () => boolean;
  server: Server;
}

/** Answers every command but `stallOn` (a command word such as "RCPT"), which it never answers. */
async function startRelay(stallOn: string | null): Promise<Relay> {
  const commands: string[] = [];
  let socketClosed = false;
  const server = createServer((socket: Socket) => {
    let buffered = "";
    let inData = false;
    socket.on("close", () => (socketClosed = true));
    socket.on("error", () => undefined);
    socket.write("220 relay.test ESMTP\r\n");
    socket.on("data", (chunk) => {
      buffered += String(chunk);
      for (let end = buffered.indexOf("\r\n"); end >= 0; end = buffered.indexOf("\r\n")) {
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + 2);
        if (inData) {
          if (line === ".") {
            inData = false;
            commands.push(".");
            if (stallOn !== ".") socket.write("250 queued\r\n");
          }
          continue;
        }
        const word = line.split(" ")[0].split(":")[0].toUpperCase();
        commands.push(word);
        if (word === stallOn) continue;
        if (word === "EHLO") socket.write("250-relay.test\r\n250 8BITMIME\r\n");
        else if (word === "DATA") {
          inData = true;
          socket.write("354 go ahead\r\n");
        } else if (word === "QUIT") socket.end("221 bye\r\n");
        else socket.write("250 ok\r\n");
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { port: (server.address() as AddressInfo).port, commands, closed: () => socketClosed, server };
}

const session = {
  id: "0b9d5c1e-3f4a-4b6c-9d7e-1f2a3b4c5d6e",
  code: "ABC234",
  title: null,
  status: "closed" as const,
  created_at: "2026-03-03T13:05:00Z",
  closed_at: "2026-03-03T13:50:00Z",
  expires_at: "2026-03-04T01:05:00Z",
};
const mail = composeReportMail(session, [], "UTC");
const settings = (port: number): RelaySettings => ({ host: "127.0.0.1", port, security: "none", user: null, password: null, from: "Tavrolin <r@school.example>" });

describe("sendThroughRelay", () => {
  let relay: Relay | null = null;
  afterEach(() => new Promise<void>((resolve) => (relay ? relay.server.close(() => resolve()) : resolve())));

  it("hands the whole message to a relay that answers", async () => {
    relay = await startRelay(null);
    await sendThroughRelay(settings(relay.port), ["a@b.co"], mail, new AbortController().signal);
    expect(relay.commands.slice(0, 5)).toEqual(["EHLO", "MAIL", "RCPT", "DATA", "."]);
  });

  it.each(["EHLO", "RCPT"])("stopped while the relay stalls on %s, the send fails and the message never reaches it", async (stallOn) => {
    const current = await startRelay(stallOn);
    relay = current;
    const work = new AbortController();
    const sending = sendThroughRelay(settings(current.port), ["a@b.co"], mail, work.signal);
    sending.catch(() => undefined);
    await expect.poll(() => current.commands.includes(stallOn), { timeout: 10_000 }).toBe(true);
    work.abort();
    await expect(sending).rejects.toThrow();
    await expect.poll(() => current.closed(), { timeout: 10_000 }).toBe(true);
    expect(current.commands).not.toContain("DATA");
  });

  it("does not start once its time has already run out", async () => {
    relay = await startRelay(null);
    const work = new AbortController();
    work.abort();
    await expect(sendThroughRelay(settings(relay.port), ["a@b.co"], mail, work.signal)).rejects.toThrow();
    expect(relay.commands).toEqual([]);
  });
});
