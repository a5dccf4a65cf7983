// A loopback stand-in for the student site's report e-mail service: it records each request and
// answers with whatever the test set, optionally holding the answer until released.

import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface RecordedRequest {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface StandInReply {
  status: number;
  body?: string;
  contentType?: string;
}

export interface EmailStandIn {
  origin: string;
  requests: RecordedRequest[];
  reply: StandInReply;
  /** Holds the next answers until the returned function is called. */
  hold(): () => void;
  close(): Promise<void>;
}

export async function startEmailStandIn(): Promise<EmailStandIn> {
  let gate: Promise<void> | null = null;
  const standIn: Omit<EmailStandIn, "origin"> & { origin: string } = {
    origin: "",
    requests: [],
    reply: { status: 200 },
    hold() {
      let release!: () => void;
      gate = new Promise((resolve) => (release = resolve));
      return () => {
        gate = null;
        release();
      };
    },
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
  const server: Server = createServer((req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk: string) => (body += chunk));
    req.on("end", async () => {
      standIn.requests.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers, body });
      if (gate) await gate;
      const { status, body: replyBody, contentType } = standIn.reply;
      res.writeHead(status, contentType ? { "Content-Type": contentType } : {});
      res.end(replyBody);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  standIn.origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return standIn;
}

/** An origin on loopback where nothing listens: a port that was free a moment ago. */
export async function closedOrigin(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as AddressInfo).port;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return `http://127.0.0.1:${port}`;
}
